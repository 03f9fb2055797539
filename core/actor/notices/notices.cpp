// Toasts and health entries as the core's handlers use them.

#include <algorithm>

#include "core/actor/loop/core_state.hpp"

namespace tarnwick::core {

bool CoreState::admit_toast(ToastRequest request) {
  // A notice of a Drop that has finished gives way to what comes after it.
  retire_earlier_drop_notice();
  if (drop.notice_toast && !drop.flight) {
    retire_toast(*drop.notice_toast);
    drop.notice_toast.reset();
  }
  return toasts.admit(snapshot.toasts, std::move(request));
}

void CoreState::retire_earlier_drop_notice() {
  if (!drop.earlier_notice_toast) return;
  retire_toast(*drop.earlier_notice_toast);
  drop.earlier_notice_toast.reset();
}

bool CoreState::admit_drop_notice(ToastRequest request) {
  retire_earlier_drop_notice();
  // The toast shown before, by a flag and an id rather than an optional id: GCC 12 warns
  // that an optional compared after the admission may be used uninitialized.
  const bool shown_before = !snapshot.toasts.empty();
  const std::uint64_t before = shown_before ? snapshot.toasts.front().id : 0;
  if (!toasts.admit(snapshot.toasts, std::move(request))) return false;
  if (!snapshot.toasts.empty() && (!shown_before || snapshot.toasts.front().id != before)) {
    drop.notice_toast = snapshot.toasts.front().id;
  }
  return true;
}

bool CoreState::push_toast(ToastRequest request, SnapshotCell& cell) {
  if (!admit_toast(std::move(request))) return false;
  publish(cell);
  return true;
}

bool CoreState::retire_toast(std::uint64_t id) { return toasts.remove(snapshot.toasts, id); }

bool CoreState::dismiss_toast(std::uint64_t id, SnapshotCell& cell) {
  const bool offer_toast = !snapshot.toasts.empty() && snapshot.toasts.front().id == id &&
                           snapshot.toasts.front().outcome == ToastOutcome::UpdateAvailable;
  // Dismissing the offer withdraws it, so that no publish offers it again before the next
  // check (only while automatic checks are on and the offer stands).
  if (offer_toast) update_policy.dismiss_offer();
  if (!toasts.remove(snapshot.toasts, id)) return false;
  publish(cell);
  return true;
}

void CoreState::clear_update_toast() { toasts.clear_update_toast(snapshot.toasts); }

std::uint64_t CoreState::next_health_id() { return health_ids.take(); }

void CoreState::push_health_entry(HealthEntry entry) {
  // One entry per cause: a save that fails the same way again (at every Drop, say) is
  // listed and told already. Other kinds keep an entry per occurrence.
  const bool listed =
      entry.kind == HealthKind::StorageWriteFailed &&
      std::any_of(snapshot.health.begin(), snapshot.health.end(), [&](const HealthEntry& shown) {
        HealthEntry same = entry;
        same.id = shown.id;
        return shown == same;
      });
  if (listed) return;
  if (auto toast = health_entry_toast(entry)) admit_toast(std::move(*toast));
  snapshot.health.push_back(std::move(entry));
}

bool CoreState::dismiss_health_entry(std::uint64_t id, SnapshotCell& cell) {
  const auto removed =
      std::erase_if(snapshot.health, [id](const HealthEntry& entry) { return entry.id == id; });
  if (removed == 0) return false;
  publish(cell);
  return true;
}

void CoreState::push_storage_degradation(const StorageDegradation& degradation) {
  if (const auto* refused = std::get_if<StorageDegradation::Unavailable>(&degradation.value)) {
    data_folder_refusal = refused->reason;
  }
  HealthEntry entry;
  entry.id = next_health_id();
  entry.kind = degradation.health_kind();
  entry.message = degradation.message();
  entry.user_action = degradation.user_action();
  entry.file_name = degradation.file_name();
  push_health_entry(std::move(entry));
}

void CoreState::push_platform_degradation(const PlatformDegradation& degradation) {
  HealthEntry entry;
  entry.id = next_health_id();
  entry.kind = degradation.health_kind();
  entry.message = degradation.message;
  entry.user_action = degradation.user_action;
  push_health_entry(std::move(entry));
}

void CoreState::push_storage_recovery(const StorageRecovery& recovery) {
  HealthEntry entry;
  entry.id = next_health_id();
  entry.kind = recovery.health_kind();
  entry.message = recovery.message();
  entry.user_action = recovery.user_action();
  entry.file_name = recovery.file_name;
  entry.backup_path = recovery.backup;
  push_health_entry(std::move(entry));
}

void CoreState::update_problem(std::string_view text) {
  std::erase_if(snapshot.health,
                [](const HealthEntry& entry) { return entry.kind == HealthKind::UpdaterFailed; });
  HealthEntry entry;
  entry.id = next_health_id();
  entry.kind = HealthKind::UpdaterFailed;
  entry.message = first_characters(text, kUpdateProblemLimit);
  entry.user_action = std::string(kUpdateProblemUserAction);
  push_health_entry(std::move(entry));
}

}  // namespace tarnwick::core
