// The settings page's save.

#include <utility>

#include "core/actor/loop/core_state.hpp"

namespace tarnwick::core {

// Changes the settings in memory first and saves afterwards, so they hold in this run even if the
// save is not queued. Without changed_keys the whole incoming record is taken.
PortDispatch CoreState::update_settings(const Settings& incoming,
                                        const std::optional<std::vector<std::string>>& changed_keys,
                                        support::MonotonicInstant now, ScanQueue& scan_queue,
                                        SnapshotCell& cell) {
  const Settings& current = snapshot.settings;
  Settings next = changed_keys ? current.with_changed_fields(incoming, *changed_keys) : incoming;
  // These change only through requests of their own, whatever the record says.
  next.remote_hosts = current.remote_hosts;
  next.prompt_library = current.prompt_library;
  next.retention_days = current.retention_days;
  next.first_use_notices_shown = current.first_use_notices_shown;

  // The old value is kept because apply_activation_changes compares it with the new snapshot. From
  // here on, current refers to the new settings.
  const Settings previous = std::exchange(snapshot.settings, std::move(next));
  update_policy.configure(snapshot.settings.automatic_update_checks);
  if (!snapshot.settings.automatic_update_checks) clear_update_toast();
  apply_activation_changes(previous, now, scan_queue);
  publish(cell);

  PortDispatch dispatch = dispatch_port_request(persist::SaveSettings{snapshot.settings});
  // The publish above came too early to show a health entry from this dispatch.
  if (!dispatch.queued()) publish(cell);
  return dispatch;
}

}  // namespace tarnwick::core
