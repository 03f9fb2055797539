#pragma once
// The one value through which every page sees the state of the system. The core actor
// keeps the current snapshot and publishes an immutable copy with a new revision each
// time a handler changed it; the JSON form is what pages receive.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/permissions/permissions.hpp"
#include "core/model/registry/last_target.hpp"
#include "core/model/registry/session_slots.hpp"
#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "core/model/settings/settings.hpp"
#include "core/model/snapshot/active_browse.hpp"
#include "core/model/snapshot/active_drop.hpp"
#include "core/model/snapshot/health_entry.hpp"
#include "core/model/snapshot/session_entry.hpp"
#include "core/model/snapshot/toast.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

// An element of "aliases": a record without fields. Nothing adds one; the list is kept
// so that pages always receive "aliases": [].
struct AliasEntry {
  bool operator==(const AliasEntry&) const = default;
};

struct AppSnapshot {
  std::uint64_t revision = 0;          // raised by one at each publication
  std::vector<SessionEntry> sessions;  // in display order
  std::vector<AliasEntry> aliases;
  std::optional<LastTargetSnapshot> last_successful_target;
  std::vector<SessionSlotSnapshot> session_slots;  // the occupied slots in slot order
  Settings settings;
  Permissions permissions;
  std::vector<HealthEntry> health;
  std::optional<ActiveDrop> active_drop;
  std::optional<ActiveBrowse> active_browse;
  std::optional<std::string> last_scan_at;
  std::optional<std::uint32_t> scan_period_ms;
  std::vector<Toast> toasts;  // at most the one toast shown
  std::vector<RemoteHostCheck> remote_host_checks;
  std::vector<RemoteHostScan> remote_host_scans;
  std::vector<RemoteHostHealth> remote_host_health;

  bool operator==(const AppSnapshot&) const = default;

  // Every key in order: "revision", "sessions", "aliases", "lastSuccessfulTarget",
  // "sessionSlots", "settings", "permissions", "health", "activeDrop", "activeBrowse",
  // "lastScanAt", "scanPeriodMs", "toasts", "remoteHostChecks", "remoteHostScans",
  // "remoteHostHealth"; absent values as null.
  support::Json to_json() const;
  // That object in one line, as "state-snapshot" and get_snapshot carry it.
  std::string to_compact_json() const;
};

}  // namespace tarnwick::core
