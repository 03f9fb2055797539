/*
 * Turns store job kinds and worker outcomes into the texts the user is shown when storage does not
 * do its part. Three cases are worded apart: not_queued_texts is for a job that never entered the
 * queue, not_kept_without_data_folder for a change made while the run does not use its data
 * folder, and failure_user_action for a problem the worker answered with. The last one borrows its
 * advice on saves from the first, so an edit there changes both. not_kept_refusal turns the
 * NotKept texts carried by a PortDispatch into a CoreError. The functions keep no state between
 * calls.
 */
#include "core/actor/loop/store_port.hpp"

namespace tarnwick::core {

std::string port_request_token_text(PortRequestToken token) {
  return "port-request-" + std::to_string(token);
}

// Both views point at string literals, so the result stays valid after the call and needs no
// owner. Text built at run time could not be returned this way; NotKept owns its strings for that
// reason.
StoreJobTexts not_queued_texts(StoreJobKind kind) {
  // Shared by settings and aliases. failure_user_action relies on this when it answers NotSaved
  // with the settings text.
  constexpr std::string_view kChangeNotSavedAction =
      "Your change is active in this session but was not saved to disk. Check that the "
      "Tarnwick data folder is writable and has free space, then make the change again.";
  switch (kind) {
    case StoreJobKind::CheckDurability:
      return {"Update installation could not reach storage.",
              "Try the update again after storage is available."};
    case StoreJobKind::SaveSettings:
      return {"Tarnwick could not pass your change to its storage, so it was not saved.",
              kChangeNotSavedAction};
    case StoreJobKind::SaveAliases:
      return {"Tarnwick could not pass your agent choice to its storage, so it was not saved.",
              kChangeNotSavedAction};
    case StoreJobKind::SaveLastTarget:
      return {
          "Tarnwick could not save the last successful target. The capture was delivered; the "
          "remembered target may not survive restart.",
          "The capture was delivered. The remembered target is active in this session, but its "
          "durability could not be confirmed. Check storage access and free space. Your next "
          "successful Drop will save its target; do not repeat this Drop just to save history."};
    case StoreJobKind::SaveSessionSlots:
      return {
          "Tarnwick could not pass the session shortcut to its storage, so it may not survive "
          "restart.",
          "The session shortcut works until Tarnwick quits, but it may not survive a restart. "
          "Check storage access and free space, then assign it again."};
    case StoreJobKind::SaveHistory:
      return {
          "Tarnwick could not pass this Drop's History record to its storage, so it may not "
          "survive restart.",
          "The Drop result is unchanged. This Drop may be missing from Recent Drops after "
          "Tarnwick restarts. Check storage access and free space; the next Drop saves History "
          "again."};
    case StoreJobKind::StartupSweep:
      return {
          "Tarnwick could not start its cleanup of temporary files, expired captures, and "
          "diagnostic logs.",
          "Tarnwick remains usable. It will retry startup cleanup the next time it starts."};
    case StoreJobKind::ReleaseCaptures:
      return {
          "Tarnwick could not tell its storage that the drop had finished, so the capture is "
          "still marked as in use.",
          "The capture is safe. Tarnwick clears references left over from a previous run the "
          "next time it starts."};
    case StoreJobKind::PinCaptures:
      return {
          "Tarnwick could not tell its storage that a screenshot is in use by the current drop, "
          "so cleanup might not know to keep it.",
          "Finish or cancel this drop before deleting screenshots or shortening how long they "
          "are kept."};
    // Leaves the switch for the return below it, which also gives a value outside the enum a
    // defined result. There is no default label, so a compiler that warns about unhandled
    // enumerators can point out a new kind.
    case StoreJobKind::DeleteCaptures:
      break;
  }
  return {"Tarnwick could not pass the deletion to its storage, so nothing was deleted.",
          "Try again."};
}

// The kind alone decides whether there is a result; the refusal only shapes the advice.
// SaveAliases with an empty refusal gives "Your agent choice is not kept: ..." and "Check that the
// Tarnwick data folder is reachable. Then start Tarnwick again; ...".
std::optional<NotKept> not_kept_without_data_folder(StoreJobKind kind,
                                                    std::string_view data_folder_refusal) {
  std::string_view what;
  switch (kind) {
    case StoreJobKind::SaveSettings:
      what = "Your change is";
      break;
    case StoreJobKind::SaveAliases:
      what = "Your agent choice is";
      break;
    case StoreJobKind::SaveLastTarget:
      what = "The last successful target is";
      break;
    case StoreJobKind::SaveSessionSlots:
      what = "The session shortcut is";
      break;
    case StoreJobKind::SaveHistory:
      what = "This Drop's History record is";
      break;
    // A new kind that saves a user's change also ends up here, and so yields no text until it gets
    // a case of its own.
    default:
      return std::nullopt;
  }
  NotKept texts;
  texts.message = std::string(what) +
                  " not kept: Tarnwick does not use its data folder, so it saves nothing this "
                  "session.";
  // The refusal must be a whole sentence with its full stop, because " Then start Tarnwick again"
  // is joined straight onto it.
  texts.user_action =
      (data_folder_refusal.empty()
           ? std::string("Check that the Tarnwick data folder is reachable.")
           : std::string(data_folder_refusal)) +
      " Then start Tarnwick again; until then, a change lasts only while Tarnwick runs.";
  return texts;
}

// Ends with a full stop, so it fits as the data_folder_refusal of not_kept_without_data_folder.
std::string removed_data_folder_refusal() {
  return "The data folder was removed while Tarnwick was running, and Tarnwick makes it anew "
         "only when it starts.";
}

std::optional<CoreError> not_kept_refusal(const PortDispatch& dispatch) {
  const auto* closed = std::get_if<PortDispatch::QueueClosed>(&dispatch.value);
  // A queued job, a full queue and a queue closed without texts all give none; only QueueClosed
  // with not_kept set goes on.
  if (!closed || !closed->not_kept) return std::nullopt;
  return refused(closed->not_kept->message, closed->not_kept->user_action);
}

StoreJobKind kind_of(const PersistRequest& request) {
  // The kind comes from the type of the held job, not from its index in the variant, so reordering
  // the alternatives cannot change it. An alternative without kKind does not compile.
  return std::visit([](const auto& job) { return std::decay_t<decltype(job)>::kKind; }, request);
}

// Gives only the advice; the sentence saying what went wrong travels in PortOutcome::message.
std::string_view failure_user_action(PortOutcome::Kind kind) {
  switch (kind) {
    case PortOutcome::Kind::Done:
      return "";
    case PortOutcome::Kind::NotSaved:
      // NotSaved does not say which document failed. The settings advice also fits aliases, since
      // both kinds use the same text.
      return not_queued_texts(StoreJobKind::SaveSettings).user_action;
    case PortOutcome::Kind::LastTargetNotSaved:
      return not_queued_texts(StoreJobKind::SaveLastTarget).user_action;
    case PortOutcome::Kind::SessionSlotNotSaved:
      return not_queued_texts(StoreJobKind::SaveSessionSlots).user_action;
    case PortOutcome::Kind::HistoryNotSaved:
      return not_queued_texts(StoreJobKind::SaveHistory).user_action;
    case PortOutcome::Kind::CleanupIncomplete:
      return "Tarnwick remains usable. Check that its data and cache folders are writable, then "
             "restart Tarnwick to retry cleanup.";
    case PortOutcome::Kind::SavedNotFlushed:
      return "What was saved is in place and in use, but it may not survive a power loss or a "
             "system crash. Check the disk that holds the Tarnwick data folder; each later save "
             "flushes the folder again.";
    // Takes the return after the switch, whose text speaks of the screenshot file.
    case PortOutcome::Kind::ScreenshotRecordsNotUpdated:
      break;
  }
  return "Tarnwick remains usable and the screenshot file itself was not changed. Check that the "
         "Tarnwick data folder is writable and has free space.";
}

}  // namespace tarnwick::core
