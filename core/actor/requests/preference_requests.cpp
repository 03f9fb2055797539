// The prompt library edits, the screenshot retention and the deletion of Recent Drops
// records and of the screenshots only they use.

#include <algorithm>

#include "core/actor/loop/core_state.hpp"
#include "core/actor/notices/health_entries.hpp"
#include "core/model/history/history_deletion.hpp"
#include "core/model/prompts/prompt_library_apply.hpp"

namespace tarnwick::core {

// Preference edits change the settings in the snapshot and save them through
// save_settings_published, while deletions hand the capture store a unit of work and return a
// receiver for its outcome. start_history_deletion first turns away requests that are out of
// range, outdated or ill-timed, then plans on a copy of the history. The copy replaces the real
// history only once the work is queued and the caller asked for execution, so a preview or a
// failed dispatch leaves the records alone. The refusals built here pair what happened with what
// the user can do next.
HistoryDeletionRefusal HistoryDeletionRefusal::retention_out_of_range() {
  return {"Tarnwick keeps screenshots for 1 to 365 days, so nothing was changed.",
          "Choose a value from the list."};
}
HistoryDeletionRefusal HistoryDeletionRefusal::retention_changed() {
  return {"Screenshot retention changed before this choice arrived, so nothing was changed.",
          "Check the current value, then choose again."};
}
HistoryDeletionRefusal HistoryDeletionRefusal::drop_in_flight() {
  return {"Nothing was deleted.", "Finish or cancel the current Drop, then delete."};
}
HistoryDeletionRefusal HistoryDeletionRefusal::nothing_chosen() {
  return {"No Drop was chosen, so nothing was deleted.", "Choose a Drop in the list, then delete."};
}
HistoryDeletionRefusal HistoryDeletionRefusal::could_not_start() {
  return {"Tarnwick could not start the deletion. Nothing was deleted.", "Try again."};
}
HistoryDeletionRefusal HistoryDeletionRefusal::retention_without_data_folder(
    std::string_view refusal) {
  return {
      "Screenshot retention was not changed: Tarnwick does not use its data folder, so it "
      "keeps no screenshots this session.",
      refused_data_folder_action(refusal)};
}
HistoryDeletionRefusal HistoryDeletionRefusal::deletion_without_data_folder(
    std::string_view refusal) {
  return {
      "Tarnwick could not start the deletion: it does not use its data folder this session. "
      "Nothing was deleted.",
      refused_data_folder_action(refusal)};
}

support::Result<PromptLibraryOutcome, CoreError> CoreState::edit_prompt_library(
    const PromptLibraryEdit& edit, SnapshotCell& cell) {
  auto applied = prompt_library::apply(snapshot.settings.prompt_library, edit);
  if (!applied) return support::unexpected(applied.error());
  // An edit that yields no new library has only an outcome to report, so nothing is published or
  // saved.
  if (applied->library) {
    snapshot.settings.prompt_library = std::move(*applied->library);
    if (auto not_kept = save_settings_published(cell)) return support::unexpected(*not_kept);
  }
  return std::move(applied->outcome);
}

void CoreState::save_retention(RetentionDays retention, SnapshotCell& cell) {
  // Compares the whole value and not just the number of days: a stored {7, true} differs from a
  // chosen {7, false} and is saved again.
  if (snapshot.settings.retention_days == retention) return;
  snapshot.settings.retention_days = retention;
  // Its command waits on the deletion that follows, which tells a storage that cannot
  // be reached.
  save_settings_published(cell);
}

// With execute false the same checks and counts are made and the work is still queued, but neither
// the history nor the settings change.
HistoryDeletionReply CoreState::start_history_deletion(const HistoryDeletionRequest& request,
                                                       const support::Iso8601Instant& now,
                                                       bool execute, SnapshotCell& cell) {
  const auto* retention = std::get_if<HistoryDeletionRequest::Retention>(&request.selection);
  std::optional<RetentionDays> shortened;
  if (retention) {
    const auto chosen = RetentionDays::of(retention->days);
    if (!chosen) return HistoryDeletionRefusal::retention_out_of_range();
    // The caller sends the value it was showing. If it says 14 while 7 is stored, the choice was
    // made on outdated information and is refused.
    if (retention->from != snapshot.settings.retention_days.days) {
      return HistoryDeletionRefusal::retention_changed();
    }
    // Without the data folder there is nothing to keep for longer or to delete sooner, and
    // the setting itself is not kept.
    if (data_folder_refusal) {
      return HistoryDeletionRefusal::retention_without_data_folder(*data_folder_refusal);
    }
    // Handled before the check for an active Drop, because nothing is deleted: going from 7 to 30
    // days is allowed while a Drop runs. An equal number of days takes this path too.
    if (chosen->days >= snapshot.settings.retention_days.days) {
      // Keeping screenshots longer deletes nothing.
      if (execute) save_retention(*chosen, cell);
      auto [ticket, receiver] = DeletionTicket::make();
      // Nothing was due, so the capture store had nothing to do: the deletion is whole.
      // Answering the default (an unreachable store) would report a failure to the page.
      CaptureDeletionOutcome nothing;
      nothing.store_reachable = true;
      ticket.answer(std::move(nothing));
      return HistoryDeletionStarted{std::move(receiver)};
    }
    shortened = chosen;
  }
  if (snapshot.active_drop) return HistoryDeletionRefusal::drop_in_flight();

  // All removals below are made on this copy, so every early return leaves the real history
  // intact.
  HistoryDocument after = history;
  std::uint64_t removed = 0;
  std::uint64_t missing = 0;
  std::uint64_t shared = 0;
  CaptureDeletionScope scope;
  if (const auto* records = std::get_if<HistoryDeletionRequest::Records>(&request.selection)) {
    if (records->keys.empty()) return HistoryDeletionRefusal::nothing_chosen();
    const auto taken = after.remove_matching(records->keys);
    std::vector<HistoryRecordKey> found;
    for (const auto& record : taken) found.push_back(HistoryRecordKey::of(record));
    // Counts the chosen keys for which no record was removed. With three different keys of which
    // one is no longer in the history, two records are removed and one is missing.
    missing = static_cast<std::uint64_t>(
        std::count_if(records->keys.begin(), records->keys.end(), [&](const auto& key) {
          return std::find(found.begin(), found.end(), key) == found.end();
        }));
    removed = taken.size();
    // The records taken out are already gone from the copy, so both calls compare them with what
    // remains. A screenshot that a remaining record still uses is counted as shared and stays out
    // of the ids to delete.
    shared = shared_capture_count(taken, after.records);
    scope.value = CaptureDeletionScope::Ids{orphaned_capture_ids(taken, after.records)};
  } else if (shortened) {
    scope.value = CaptureDeletionScope::OlderThan{*shortened};
  } else {
    // Must be read before the clear, or the reply would report zero records.
    removed = after.records.size();
    after.records.clear();
    scope.value = CaptureDeletionScope::All{};
  }

  auto [ticket, receiver] = DeletionTicket::make();
  CaptureDeletionWork work{now, std::nullopt, std::move(scope), std::move(ticket), execute};
  // The shortened history travels with the deletion, so no separate save is queued for it. A
  // retention change removes no records and sends none; a preview sends none either.
  if (execute && !shortened) work.history = after;
  if (!dispatch_port_request(persist::DeleteCaptures{std::move(work)}).queued()) {
    publish(cell);
    if (data_folder_refusal) {
      return HistoryDeletionRefusal::deletion_without_data_folder(*data_folder_refusal);
    }
    return HistoryDeletionRefusal::could_not_start();
  }
  // Reached only when the work was queued. A shorter retention therefore queues its settings save
  // after the deletion, and a deletion that could not start leaves the old value in place.
  if (execute) {
    if (shortened) {
      save_retention(*shortened, cell);
    } else {
      history = std::move(after);
      publish(cell);
    }
  }
  return HistoryDeletionStarted{std::move(receiver), removed, missing, shared};
}

}  // namespace tarnwick::core
