#pragma once
// A target: a session the user chose, remembered with the terminal device and process
// seen in it then, so that a later look can tell whether the same session is still
// there. Remembered targets are resolved against the registry and the session rows
// whenever they are shown or used.

#include <optional>
#include <string>
#include <vector>

#include "core/model/agents/agent_enumerations.hpp"
#include "core/model/remote_hosts/remote_host.hpp"
#include "core/model/sessions/physical_identity.hpp"
#include "core/model/sessions/session_key.hpp"
#include "core/model/snapshot/session_entry.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

class SessionRegistry;

struct TargetResolution;

struct TargetDescriptor {
  SessionKey key;
  PhysicalIdentity physical;

  bool operator==(const TargetDescriptor&) const = default;

  // The descriptor of a live session; none when the key is not current, is ambiguous,
  // or the session shows neither a terminal device nor a process id.
  static std::optional<TargetDescriptor> capture(const SessionRegistry& registry,
                                                 const SessionKey& key);
  // How the target stands now. Only reads.
  TargetResolution resolve(const SessionRegistry& registry,
                           const std::vector<SessionEntry>& rows) const;

  // {"key", "physical"}.
  support::Json to_json() const;
  // Lenient: other keys are ignored; the nested key stays strict.
  static support::JsonResult<TargetDescriptor> from_json(const support::Json& value,
                                                         const std::string& path = "$");
};

// What a page shows of a target whose session may be gone.
struct TargetDisplay {
  std::string title;
  std::string window_name;
  std::string container;
  std::string cwd;
  AgentKind agent = AgentKind::Unknown;
  Locality locality = Locality::Local;
  std::optional<RemoteHostDisplay> remote_host;

  bool operator==(const TargetDisplay&) const = default;

  static TargetDisplay from(const SessionEntry& row);

  // {"title", "windowName", "container", "cwd", "agent", "locality", "remoteHost"}.
  support::Json to_json() const;
  // Lenient: other keys are ignored; "remoteHost" may be missing or null.
  static support::JsonResult<TargetDisplay> from_json(const support::Json& value,
                                                      const std::string& path = "$");
};

struct TargetResolution {
  enum class Status { Valid, Stale, Offline, Ambiguous };
  Status status = Status::Stale;
  std::optional<SessionKey> key;  // Valid only: the remembered key

  bool operator==(const TargetResolution&) const = default;

  static TargetResolution valid(SessionKey key) { return {Status::Valid, std::move(key)}; }
  static TargetResolution stale() { return {Status::Stale, std::nullopt}; }
  static TargetResolution offline() { return {Status::Offline, std::nullopt}; }
  static TargetResolution ambiguous() { return {Status::Ambiguous, std::nullopt}; }

  // {"status": "valid", "key": ...} or {"status": "stale" | "offline" | "ambiguous"}.
  support::Json to_json() const;
};

}  // namespace tarnwick::core
