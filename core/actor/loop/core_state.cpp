/*
 * Seeds the permission projection at construction, then answers read-only questions about state
 * that the handlers change. Row lookups search registered_views by id alone or snapshot.sessions
 * by whole key and return copies, so editing a result leaves the state untouched. Standing and
 * pending work are worked out afresh on each call.
 */
#include "core/actor/loop/core_state.hpp"

namespace tarnwick::core {

CoreState::CoreState(StorePort store_port, PermissionPort permissions_port)
    : permission_port(std::move(permissions_port)), store(std::move(store_port)) {
  // environment_standing reads permissions from the snapshot, not from the domain, so the snapshot
  // needs a projection before the first query.
  snapshot.permissions = permission_domain.projection();
}

std::optional<SessionEntry> CoreState::session_entry(const SessionKey& key) const {
  // Every registered session has a row here, also one whose terminal is listed under
  // another transport's row; a newer generation of the id answers too.
  for (const auto& row : registered_views) {
    if (row.key.id == key.id) return row;
  }
  return std::nullopt;
}

std::optional<SessionEntry> CoreState::listed_session_entry(const SessionKey& key) const {
  for (const auto& row : snapshot.sessions) {
    if (row.key == key) return row;
  }
  return std::nullopt;
}

support::Result<void, CoreError> CoreState::resolve_session(const SessionKey& key) const {
  if (auto resolved = registry.resolve(key); !resolved) {
    return support::unexpected(CoreError::stale(resolved.error().message));
  }
  return {};
}

std::vector<TransportStanding> CoreState::environment_standing() const {
  std::array<std::optional<ScanRecord>, kTransportCount> records{};
  for (std::size_t i = 0; i < kTransportCount; ++i) {
    // The index doubles as the Transport value, so the enumerators must run from 0 to
    // kTransportCount - 1 without gaps.
    records[i] = registry.health().scan_record(static_cast<Transport>(i));
  }
  return environment::project(records, PermissionFacts::from_projection(snapshot.permissions));
}

bool CoreState::has_remote_host(std::string_view alias) const {
  for (const auto& host : snapshot.settings.remote_hosts) {
    if (host.alias == alias) return true;
  }
  return false;
}

bool CoreState::has_pending_work() const {
  return snapshot.active_drop.has_value() || !outstanding.empty() ||
         !remote_checks.entries.empty() || remote_stagings.busy() ||
         !remote_sweeps.entries.empty() || remote_scan_in_flight;
}

}  // namespace tarnwick::core
