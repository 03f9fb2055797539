#pragma once
// An update archive URL as the update check parsed it: its parts and its serialisation
// (the URL in normalised form: scheme and host in lower case, no default port, dot
// segments resolved), which is what the channel manifest is compared with. A plain
// value, safe to copy between threads.

#include <optional>
#include <string>
#include <string_view>

#include "src/updater/update_channel.hpp"

namespace tarnwick::updater {

struct ArchiveUrl {
  std::string scheme;
  std::string host;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> port;  // none when absent or equal to the scheme's default
  std::string path;                 // as written, percent-encoding kept
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  std::string serialisation;

  // None when the text is no absolute http(s) URL.
  static std::optional<ArchiveUrl> parse(std::string_view text);

  bool operator==(const ArchiveUrl&) const = default;
};

// Whether `url` may serve the archive whose key (path on the update host) is `key`:
// https on exactly the channel's update host, no user information, no port, no query or fragment,
// the path exactly "/" and the key, and no "%" anywhere in the path.
bool archive_url_allowed(const ArchiveUrl& url, std::string_view key, const UpdateChannel& channel);

}  // namespace tarnwick::updater
