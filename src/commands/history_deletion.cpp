/*
 * Carries a page's request to delete history, planned or done, from its JSON to the reply.
 * Registration stores a body that reads the core handle and the request and returns an action; the
 * action asks the core with the clock's time. A missing reply, a refusal or a missing outcome ends
 * it with an error. Otherwise the mode picks which report joins the core's record counts with the
 * image counts of the outcome.
 */
#include "src/commands/history_deletion.hpp"

#include "src/commands/history_refusal.hpp"
#include "support/counter.hpp"
#include "support/json.hpp"

namespace tarnwick::commands::history {

core::HistoryDeletionPreview preview_of(const core::HistoryDeletionStarted& started,
                                        const core::CaptureDeletionOutcome& outcome) {
  core::HistoryDeletionPreview preview;
  preview.records = started.removed_records;
  preview.missing_records = started.missing_records;
  preview.images = outcome.images_planned;
  preview.bytes = outcome.bytes;
  preview.oldest_created_at = outcome.oldest_created_at;
  preview.newest_created_at = outcome.newest_created_at;
  preview.shared_kept = started.shared_kept;
  preview.protected_kept = outcome.protected_kept;
  preview.root = outcome.root;
  return preview;
}

core::HistoryDeletionResult result_of(const core::HistoryDeletionStarted& started,
                                      const core::CaptureDeletionOutcome& outcome) {
  core::HistoryDeletionResult result;
  result.records_deleted = started.removed_records;
  // An image that was already gone counts as deleted: 3 deleted and 2 already missing are reported
  // as 5 images deleted.
  result.images_deleted = support::saturating_add(outcome.deleted, outcome.already_missing);
  result.images_failed = outcome.failed;
  result.images_skipped = outcome.not_attempted;
  result.history_saved = outcome.history_saved;
  result.index_save_failed = outcome.index_save_failed;
  result.store_reachable = outcome.store_reachable;
  return result;
}

shell::CommandReply run_history_deletion(const core::CoreHandle& core,
                                         const support::ClockPort& clock,
                                         core::HistoryDeletionRequest request, DeletionMode mode) {
  std::optional<core::HistoryDeletionReply> reply =
      core.delete_history(std::move(request), clock.now(), mode == DeletionMode::Plan);
  // No reply at all differs from a refusal, which is a reply. This test has to come before the
  // dereference below.
  if (!reply) return shell::CommandReply::error(shell::AppError::core_offline());
  if (const auto* refused = std::get_if<core::HistoryDeletionRefusal>(&*reply)) {
    return shell::CommandReply::error(refusal(refused->message, refused->user_action));
  }
  // The receiver is kept until the outcome arrives: dropping it would tell the storage
  // worker that nobody listens.
  const auto& started = std::get<core::HistoryDeletionStarted>(*reply);
  std::optional<core::CaptureDeletionOutcome> outcome = started.outcome.receive();
  // An empty outcome has to end here, because both reports below dereference it.
  if (!outcome) {
    return shell::CommandReply::error(
        refusal("Tarnwick could not start the deletion. Nothing was deleted.", "Try again."));
  }
  if (mode == DeletionMode::Plan) {
    return shell::CommandReply::value(preview_of(started, *outcome).to_json());
  }
  return shell::CommandReply::value(result_of(started, *outcome).to_json());
}

void register_history_deletion(shell::CommandBodies& bodies, std::string_view name,
                               DeletionMode mode, std::shared_ptr<const support::ClockPort> clock) {
  bodies.add(
      name, shell::CommandKind::Asynchronous,
      [mode, clock = std::move(clock)](
          const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        // A missing core handle or a request that does not parse returns from here as a string,
        // before there is an action to run.
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(core::HistoryDeletionRequest request,
                            input.args.required_with(
                                "request", [](const support::Json& value, const std::string& path) {
                                  return core::HistoryDeletionRequest::from_json(value, path);
                                }));
        // The action can run after this body has returned, so it owns what it needs: a copy of the
        // core handle, the parsed request and a share of the clock, which must not be null since
        // it is dereferenced unchecked.
        return [core = *core, clock, mode, request = std::move(request)] {
          return run_history_deletion(core, *clock, request, mode);
        };
      });
}

}  // namespace tarnwick::commands::history
