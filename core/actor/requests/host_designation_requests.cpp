// The requests that change what the user set up by hand: SSH hosts and manual agent
// designations. Each publishes its change before handing the document to the store.

#include <algorithm>

#include "core/actor/loop/core_state.hpp"
#include "core/model/remote_hosts/remote_host_rules.hpp"

namespace tarnwick::core {
namespace {

// Host edits are validated in full before the settings are touched, so a refused one leaves the
// snapshot as it was; an accepted one changes the snapshot, publishes it and then queues a save of
// the whole settings document. Agent designations resolve the session key against the registry
// first, change the alias document, and reproject the session rows before the same publish and
// save. A host edit whose save is refused comes back as an error without being rolled back here,
// while a designation hands its dispatch result to the caller.
template <typename Row>
void drop_rows(std::vector<Row>& rows, std::string_view alias) {
  std::erase_if(rows, [alias](const Row& row) { return row.alias == alias; });
}

}  // namespace

support::Result<void, CoreError> CoreState::add_remote_host(const std::string& alias,
                                                            const std::optional<std::string>& label,
                                                            support::Iso8601Instant added_at,
                                                            SnapshotCell& cell) {
  auto valid = validate_alias(alias);
  if (!valid) return support::unexpected(valid.error());
  auto normalized = normalize_label(label);
  if (!normalized) return support::unexpected(normalized.error());
  // Runs against the list as it stands before the push, so a refusal here leaves nothing to undo.
  auto admitted = admit(snapshot.settings.remote_hosts, *valid);
  if (!admitted) return support::unexpected(admitted.error());

  snapshot.settings.remote_hosts.push_back(
      RemoteHostConfig{alias, std::move(*normalized), std::move(added_at)});
  if (auto not_kept = save_settings_published(cell)) return support::unexpected(*not_kept);
  return {};
}

support::Result<void, CoreError> CoreState::remove_remote_host(std::string_view alias,
                                                               SnapshotCell& cell) {
  auto& hosts = snapshot.settings.remote_hosts;
  const auto found =
      std::find_if(hosts.begin(), hosts.end(), [alias](const auto& h) { return h.alias == alias; });
  if (found == hosts.end()) return support::unexpected(unknown_host());
  // The copy must come before the erase: erasing ends the life of the row, and the caller's view
  // may point into that very string. The clean-up below uses the copy.
  const std::string removed = found->alias;
  hosts.erase(found);

  remote_checks.forget(removed);
  drop_rows(snapshot.remote_host_checks, removed);
  drop_rows(snapshot.remote_host_scans, removed);
  // Session rows are rebuilt only when the registry reports a change, and before the publish
  // below, so that the host and its sessions disappear in the same revision.
  if (registry.remove_remote_alias(removed)) reproject_sessions();
  remote_sweeps.forget(removed);
  drop_rows(snapshot.remote_host_health, removed);
  // The pages see the host gone before the save is even queued, then its outcome.
  publish(cell);
  const PortDispatch dispatch = dispatch_port_request(persist::SaveSettings{snapshot.settings});
  // Unconditional, unlike in save_settings_published: a removal publishes twice even when its save
  // was queued.
  publish(cell);
  if (auto not_kept = not_kept_refusal(dispatch)) {
    return support::unexpected(*not_kept);
  }
  return {};
}

// Expects the settings in the snapshot to be changed already. An empty result means there is no
// refusal to report; the second publish is spent only on a save that was not queued.
std::optional<CoreError> CoreState::save_settings_published(SnapshotCell& cell) {
  publish(cell);
  const PortDispatch dispatch = dispatch_port_request(persist::SaveSettings{snapshot.settings});
  if (!dispatch.queued()) publish(cell);
  return not_kept_refusal(dispatch);
}

support::Result<std::optional<PortDispatch>, CoreError> CoreState::set_session_agent(
    const SessionKey& key, AgentKind agent, std::string_view designated_at, SnapshotCell& cell) {
  if (auto resolved = registry.resolve(key); !resolved) {
    return support::unexpected(CoreError::stale(resolved.error().message));
  }
  // Checked before the alias document is touched, so a refused designation stores nothing.
  auto designation = ManualAgent::designate(agent, designated_at);
  if (!designation) return support::unexpected(designation.error());
  aliases.designate(key.id, *designation);
  return save_aliases_published(cell);
}

support::Result<std::optional<PortDispatch>, CoreError> CoreState::clear_session_agent(
    const SessionKey& key, SnapshotCell& cell) {
  if (auto resolved = registry.resolve(key); !resolved) {
    return support::unexpected(CoreError::stale(resolved.error().message));
  }
  // With nothing to clear, the request still succeeds, but the empty optional tells the caller
  // that no save was attempted and nothing was published.
  if (!aliases.clear(key.id)) return std::optional<PortDispatch>{};
  return save_aliases_published(cell);
}

// The rows must be reprojected before the first publish, or the pages would still show the
// previous designation.
std::optional<PortDispatch> CoreState::save_aliases_published(SnapshotCell& cell) {
  reproject_sessions();
  publish(cell);
  PortDispatch dispatch = dispatch_port_request(persist::SaveAliases{aliases});
  if (!dispatch.queued()) publish(cell);
  return dispatch;
}

}  // namespace tarnwick::core
