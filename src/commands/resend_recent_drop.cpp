/*
 * Sends a Drop from the history again. The recorded ids are checked against the core's current
 * history, then the image files are checked on a separate pool, and only a complete bundle is
 * handed to the core to begin a new Drop. Refusals up to that point go back to the page as errors;
 * once the core has answered the begin request, they are raised as toasts and the command answers
 * null. A Drop that started without a HUD window to show it is cancelled again.
 */
#include "src/commands/resend_recent_drop.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "src/capture/screen_reader.hpp"
#include "src/commands/history_images.hpp"
#include "src/commands/history_refusal.hpp"
#include "src/persistence/blocking_job.hpp"
#include "src/screenshot_drop/screenshot_toasts.hpp"
#include "support/fatal.hpp"

namespace tarnwick::commands {
namespace {

namespace ws = platform::window_shell;
using core::ContextBundleAvailability;

// The advice for refusals that trying again will not cure.
constexpr std::string_view kKeptButNotResendable =
    "This Drop stays in Recent Drops, but it can no longer be re-sent.";

// The history is read again at the time of the resend: the row the page shows may be
// gone, and a record written before image ids were kept cannot be sent again. Of the
// records with exactly these ids (same order, same length), the first one decides
// whether the Drop is listed, and any of them recorded whole makes it resendable.
std::optional<shell::AppError> recorded_whole(const std::vector<core::HistoryRecord>& records,
                                              const std::vector<std::string>& capture_ids) {
  auto same_ids = [&](const core::HistoryRecord& record) {
    return record.capture_ids == capture_ids;
  };
  auto first = std::find_if(records.begin(), records.end(), same_ids);
  if (first == records.end()) return history::no_longer_listed();
  // Starts at the first match, since earlier records cannot match. Example: if the first and third
  // records carry the ids and only the first has legacy names, the third makes the result nullopt,
  // which means no refusal.
  for (auto record = first; record != records.end(); ++record) {
    if (same_ids(*record) && record->legacy_capture_names.empty()) return std::nullopt;
  }
  return history::refusal(
      "Tarnwick did not resend: some images were recorded before Tarnwick kept image IDs.",
      std::string(kKeptButNotResendable));
}

std::string_view unavailable_sentence(ContextBundleAvailability availability) {
  switch (availability) {
    case ContextBundleAvailability::UnknownCapture:
      return "Tarnwick no longer keeps this image. Retention or deletion removed it.";
    case ContextBundleAvailability::MissingFile:
      return "The image file is no longer on disk.";
    case ContextBundleAvailability::Unreachable:
      return "The image file did not answer in time. Its disk or network share may have "
             "stopped answering.";
    // Available is not expected here but shares the general sentence. With no default label, a
    // compiler that checks switches can point out a value added to the enum later.
    case ContextBundleAvailability::ValidationFailed:
    case ContextBundleAvailability::Available:
      break;
  }
  return "Tarnwick could not check this image.";
}

// `position` counts from 1, as the user reads it: 2 with MissingFile gives "image 2 is
// unavailable. The image file is no longer on disk."
shell::AppError image_unavailable(std::uint32_t position, ContextBundleAvailability availability) {
  // A share that did not answer may answer later: the Drop may still be sent again.
  return history::refusal("Tarnwick did not resend: image " + std::to_string(position) +
                              " is unavailable. " + std::string(unavailable_sentence(availability)),
                          availability == ContextBundleAvailability::Unreachable
                              ? "Try Resend again once the disk or network share answers."
                              : std::string(kKeptButNotResendable));
}

// The position of the image that keeps the Drop from being sent: the first one that is
// gone for good, else the first one that did not answer; none when every image is there.
std::optional<std::uint32_t> blocking_position(const core::ContextBundle& bundle) {
  const std::vector<core::ContextBundleItem>& items = bundle.items();
  // Unreachable images are passed over in this loop, because a permanent loss matters more than a
  // delay. For Available, Unreachable, MissingFile the answer is 3, not 2; otherwise the user
  // would be told to retry a Drop that cannot be sent.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ContextBundleAvailability availability = items[i].availability;
    if (availability != ContextBundleAvailability::Available &&
        availability != ContextBundleAvailability::Unreachable) {
      // The limit is applied before the narrowing cast, so a huge index cannot wrap round to a
      // small position.
      return static_cast<std::uint32_t>(std::min<std::size_t>(i + 1, 4'294'967'295u));
    }
  }
  // Reached when no image is gone for good, so what can be left to report is an Unreachable one.
  return bundle.first_unavailable_ordinal();
}

// The refusals that reach the user as a toast; whether the core shows it now is its
// own rule.
void raise_resend_refusal(ws::AppHandle& app, const core::CoreHandle& core, std::string message,
                          std::string user_action) {
  core::ToastRequest toast = screenshot_drop::refusal_toast(
      std::move(message), std::move(user_action), capture::pipeline::screen_reader_active(app));
  // A toast that cannot be dispatched is only logged; the command's reply stays the same.
  if (!core.show_toast(std::move(toast)).has_value()) {
    support::diag("the resend refusal toast could not be dispatched");
  }
}

// The Drop's bundle, every image available; or the refusal.
support::Result<core::ContextBundle, shell::AppError> checked_bundle(
    const std::shared_ptr<capture_store::CaptureStore>& store,
    const std::vector<std::string>& capture_ids) {
  if (!store) return support::unexpected(history::images_not_checked());
  auto built = persistence::run_blocking(history::image_check_pool(), [&] {
    return core::ContextBundle::try_from_items(history::bundle_items(store.get(), capture_ids));
  });
  // Two layers of failure: here the job itself gave no result, below it ran but the items did not
  // form a bundle. The second is reported as image 1 with the general "could not check" sentence.
  if (!built) return support::unexpected(history::images_not_checked());
  if (!*built) {
    return support::unexpected(image_unavailable(1, ContextBundleAvailability::ValidationFailed));
  }
  core::ContextBundle bundle = std::move(*built).value();
  if (const std::optional<std::uint32_t> position = blocking_position(bundle)) {
    const std::vector<core::ContextBundleItem>& items = bundle.items();
    // The position is 1-based, so 3 reads items[2]. The range check keeps 0 or a position past the
    // end from indexing outside the list.
    const ContextBundleAvailability availability =
        *position >= 1 && *position <= items.size() ? items[*position - 1].availability
                                                    : ContextBundleAvailability::ValidationFailed;
    return support::unexpected(image_unavailable(*position, availability));
  }
  return bundle;
}

shell::CommandReply resend_drop(ws::AppHandle& app, const core::CoreHandle& core,
                                const support::ClockPort& clock, const ScanRequesterFor& scans,
                                const std::shared_ptr<capture_store::CaptureStore>& store,
                                const std::vector<std::string>& capture_ids) {
  // Refused before the core is asked: an empty list would otherwise equal a record that has no
  // capture ids.
  if (capture_ids.empty()) return shell::CommandReply::error(history::no_longer_listed());
  std::optional<std::vector<core::HistoryRecord>> records = core.history();
  if (!records) return shell::CommandReply::error(shell::AppError::core_offline());
  if (auto refused = recorded_whole(*records, capture_ids)) {
    return shell::CommandReply::error(std::move(*refused));
  }
  auto bundle = checked_bundle(store, capture_ids);
  if (!bundle) return shell::CommandReply::error(std::move(bundle).error());

  const std::optional<core::DropStart> start =
      core.begin_drop_with_bundle(std::move(bundle).value(), clock.now());
  if (!start) return shell::CommandReply::error(shell::AppError::core_offline());
  // `started` points into `start`, which therefore has to live until the last use of the drop id
  // below. No value at all means the core was not reached; an alternative other than Started is
  // reported as another drop under way.
  const auto* started = std::get_if<core::DropStart::Started>(&start->value);
  if (started == nullptr) {
    raise_resend_refusal(app, core, "Tarnwick did not resend: another drop is already under way.",
                         "Finish or cancel that drop, then try again.");
    return shell::CommandReply::null();
  }
  support::diag("Recent Drops resend began " + started->drop_id);
  // Asked for only once the Drop exists, so a refused resend causes no scan. `scans` must hold a
  // callable, as calling an empty std::function throws.
  transports::router::request_priority_rescan(scans(core));
  // The HUD driver shows the new Drop from the snapshot.
  if (app.has_window("hud")) return shell::CommandReply::null();

  support::diag("the HUD window is unavailable, so the resend " + started->drop_id +
                " is cancelled");
  // The cancel names the drop begun above. No answer and a plain "no" are treated alike: both are
  // logged, and the toast follows either way.
  if (!core.cancel_drop_if(started->drop_id, clock.now()).value_or(false)) {
    support::diag("the resend drop was already gone or could not be cancelled");
  }
  raise_resend_refusal(app, core, "Tarnwick could not open the HUD for this resend.",
                       "Try Resend again.");
  return shell::CommandReply::null();
}

}  // namespace

void register_resend_recent_drop(shell::CommandBodies& bodies,
                                 std::shared_ptr<const support::ClockPort> clock,
                                 ScanRequesterFor scans) {
  // The stored closure can serve many calls, so each action copies the clock and the scan factory
  // instead of moving them out.
  bodies.add("resend_recent_drop", shell::CommandKind::Asynchronous,
             [clock = std::move(clock), scans = std::move(scans)](const shell::CommandInput& input)
                 -> support::Result<shell::CommandAction, std::string> {
               TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
               TW_ASSIGN_OR_RETURN(std::vector<std::string> capture_ids,
                                   input.args.required<std::vector<std::string>>("captureIds"));
               // The app is held by reference and must outlive the action. The store is fetched
               // now, while the input is at hand; a null store is allowed and becomes a refusal in
               // checked_bundle.
               return [&app = input.app, core = *core, clock, scans,
                       store = history::managed_capture_store(input.app),
                       capture_ids = std::move(capture_ids)] {
                 return resend_drop(app, core, *clock, scans, store, capture_ids);
               };
             });
}

}  // namespace tarnwick::commands
