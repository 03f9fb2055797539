/*
 * Turns storage trouble found at start into desktop notifications. The render functions pick a
 * title by the kind of trouble and join message and user action into the body, and the announce
 * functions hand the result to deliver(). For an unreadable file the notice log decides whether it
 * is shown, by a key that one start claims and a later start without document trouble clears.
 */
#include "src/shell/recovery_notification.hpp"

#include <variant>

#include "src/persistence/notice_log.hpp"
#include "support/fatal.hpp"

namespace tarnwick::shell::recovery_notification {
namespace {

using core::StorageDegradation;

std::string body_of(const std::string& message, const std::string& user_action) {
  return message + " " + user_action;
}

// The kinds that mean one document, or the whole storage, could not be opened. They are announced
// ahead of the retention correction and keep the notice log from being cleared.
bool is_document_degradation(const StorageDegradation& degradation) {
  return std::holds_alternative<StorageDegradation::FileUnreadable>(degradation.value) ||
         std::holds_alternative<StorageDegradation::Unavailable>(degradation.value);
}

}  // namespace

StorageNotice render_recovery(const core::StorageRecovery& recovery) {
  std::string title = recovery.kind == core::StorageRecovery::Kind::NewerVersion
                          ? recovery.file_name + " was written by a newer Tarnwick"
                          : "Tarnwick could not read " + recovery.file_name;
  return {std::move(title), body_of(recovery.message(), recovery.user_action())};
}

std::optional<StorageNotice> render_degradation(const StorageDegradation& degradation) {
  std::string title;
  if (const auto* unreadable =
          std::get_if<StorageDegradation::FileUnreadable>(&degradation.value)) {
    title = "Tarnwick could not open " + unreadable->file_name;
  } else if (std::holds_alternative<StorageDegradation::Unavailable>(degradation.value)) {
    title = "Tarnwick cannot save anything this session";
  } else if (std::holds_alternative<StorageDegradation::RetentionNormalized>(degradation.value)) {
    title = "Tarnwick corrected capture retention";
  } else {
    // A kind without a title ends here, and announce_degradation() then shows nothing.
    return std::nullopt;
  }
  return StorageNotice{std::move(title), body_of(degradation.message(), degradation.user_action())};
}

void deliver(platform::window_shell::AppHandle& app, const StorageNotice& notice) {
  auto shown = app.notify(platform::window_shell::Notification{notice.title, notice.body});
  if (!shown) support::diag("could not show a storage notification: " + shown.error());
}

void announce_recovery(platform::window_shell::AppHandle& app,
                       const core::StorageRecovery& recovery) {
  deliver(app, render_recovery(recovery));
}

void announce_degradation(platform::window_shell::AppHandle& app,
                          const StorageDegradation& degradation, ClaimRule rule) {
  auto notice = render_degradation(degradation);
  if (!notice) return;
  const auto* unreadable = std::get_if<StorageDegradation::FileUnreadable>(&degradation.value);
  // The order of the tests matters: a claim leaves its key in the log, so it is tried only for an
  // unreadable file and only with a folder to hold the log. When history.json is unreadable at two
  // starts in a row, the second claim fails and nothing is shown.
  if (unreadable != nullptr && rule.dir != nullptr &&
      !persistence::notice_log::claim_announcement(
          *rule.dir, persistence::file_unreadable_notice_key(unreadable->file_name))) {
    return;
  }
  deliver(app, *notice);
}

void announce_at_start(platform::window_shell::AppHandle& app, const persistence::DomainDir* dir,
                       const std::vector<core::StorageRecovery>& recoveries,
                       const std::vector<core::StorageDegradation>& degradations) {
  for (const auto& recovery : recoveries) announce_recovery(app, recovery);
  bool any_document_degradation = false;
  for (const auto& degradation : degradations) {
    if (!is_document_degradation(degradation)) continue;
    any_document_degradation = true;
    announce_degradation(app, degradation, ClaimRule::at_start_up(dir));
  }
  // One unreadable file keeps every key in the log, even those of files that can be read again.
  // Recoveries do not prevent the clearing.
  if (dir != nullptr && !any_document_degradation)
    persistence::notice_log::clear_announcements(*dir);
  // A second pass, so that the retention correction comes last wherever it stands in the list.
  for (const auto& degradation : degradations) {
    if (std::holds_alternative<StorageDegradation::RetentionNormalized>(degradation.value)) {
      announce_degradation(app, degradation, ClaimRule::always());
    }
  }
}

}  // namespace tarnwick::shell::recovery_notification
