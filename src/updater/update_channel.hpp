#pragma once
// The update channel a build belongs to: the maker's update host, the update public key
// and the maker's team identifier, handed to the updater as one value so that tests can
// use a channel of their own. A plain value, safe to copy between threads. A production
// build takes it from its build configuration (build_channel.hpp); it is never logged.

#include <string>

namespace tarnwick::updater {

struct UpdateChannel {
  std::string host;        // the update host, lower case, e.g. "updates.tarnwick.test"
  std::string public_key;  // standard Base64 of the minisign public-key file (152 characters)
  std::string team_id;     // the maker's team identifier (10 characters)

  // "https://{host}/beta/public/channel.json": where the channel manifest is fetched.
  std::string endpoint() const { return "https://" + host + "/beta/public/channel.json"; }

  bool operator==(const UpdateChannel&) const = default;
};

}  // namespace tarnwick::updater
