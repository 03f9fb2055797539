#pragma once
// An SSH host the user added, and the short form of a host that session rows and
// remembered targets carry. The list of hosts lives in the settings under
// "remoteHosts"; entries read back from a document are taken as stored (the rules in
// remote_host_rules.hpp apply when a host is added).

#include <optional>
#include <string>

#include "support/clock.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct RemoteHostConfig {
  std::string alias;                 // as the user's SSH configuration names it
  std::optional<std::string> label;  // none: pages show the alias
  support::Iso8601Instant added_at;

  bool operator==(const RemoteHostConfig&) const = default;

  // {"alias", "label", "addedAt"}; an absent label is written as null.
  support::Json to_json() const;
  // Lenient: unknown keys are ignored; "label" may be missing or null.
  static support::JsonResult<RemoteHostConfig> from_json(const support::Json& value,
                                                         const std::string& path = "$");
};

struct RemoteHostDisplay {
  std::string alias;
  std::optional<std::string> label;

  bool operator==(const RemoteHostDisplay&) const = default;

  // How a sentence names the host: "label (alias)", or the alias when it has no label.
  std::string shown_name() const;

  support::Json to_json() const;
  static support::JsonResult<RemoteHostDisplay> from_json(const support::Json& value,
                                                          const std::string& path = "$");
};

}  // namespace tarnwick::core
