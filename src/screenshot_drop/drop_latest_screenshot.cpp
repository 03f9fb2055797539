/*
 * Takes one press from the search for recent screenshots to a started Drop, or to a toast or a
 * diagnostic line saying why there is none. The run finds the core, lets discover produce
 * candidates, takes the capture session and its single-flight slot, has register_newest make the
 * registration, and leaves the Drop to drop_registered. The order matters: the slot is held before
 * the store is touched, and once a registration exists each way out hands it to the Drop, settles
 * it or finds no claim left. Store work and the folder scan share one pool that lives as long as
 * the run.
 */
#include "src/screenshot_drop/drop_latest_screenshot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "core/actor/drop/drop_id.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/screen_reader.hpp"
#include "src/persistence/blocking_job.hpp"
#include "src/persistence/data_folder_refusal.hpp"
#include "src/screenshot_discovery/pictures_folder_source.hpp"
#include "src/screenshot_discovery/recent_screenshots.hpp"
#include "src/screenshot_drop/bounded_discovery.hpp"
#include "src/screenshot_drop/raise.hpp"
#include "src/screenshot_drop/registered_fallback.hpp"
#include "src/screenshot_drop/registration_walk.hpp"
#include "src/screenshot_drop/screenshot_toasts.hpp"
#include "src/screenshot_drop/settlement.hpp"
#include "src/transports/core_scan_requester.hpp"
#include "src/transports/router/priority_rescan.hpp"
#include "support/clock.hpp"
#include "support/fatal.hpp"

namespace tarnwick::screenshot_drop {
namespace {

namespace ws = platform::window_shell;
namespace discovery = screenshot_discovery;
using capture::pipeline::screen_reader_active;
using Candidates = std::vector<discovery::ScreenshotCandidate>;

// One worker suffices: the run waits for each job before it submits the next.
constexpr std::size_t kRunWorkers = 1;

std::string local_now() { return support::SystemClock().now(); }

// The core's drop id text, "drop-" and a decimal number, as the store keys claims by.
core::DropId drop_id_of(std::string_view text) {
  // The core wrote this text, so a failed parse is a broken contract and not a user error. Without
  // the id the Drop could be neither adopted nor cancelled.
  std::optional<core::DropId> drop = core::DropId::parse(text);
  if (!drop) support::fatal("a started drop's id is \"drop-\" followed by a decimal number");
  return *drop;
}

// The query first; when it finds nothing and is known not to index the user's files, the
// screenshot folder. The candidates, or none when the run ended with its toast.
std::optional<Candidates> discover(
    ws::AppHandle& app, support::BlockingPool& pool, const core::CoreHandle& core,
    const std::shared_ptr<const discovery::ScreenshotSource>& shared) {
  // The two blocking jobs below may capture a plain reference, since the run waits for them while
  // the caller still holds the source.
  const discovery::ScreenshotSource& source = *shared;
  // The search gets the shared pointer itself, because a walk that misses the deadline may go on
  // using the source after this run has ended. Two results are nested here: the outer one fails
  // when no answer came, the inner one when the source answered with an error.
  auto found = discover_within(shared, std::chrono::system_clock::now());
  if (!found) {
    switch (found.error().kind) {
      case DiscoveryShortfall::Kind::Late:
        support::diag(fmt::format(
            "screenshot discovery gave no answer within {} ms; the pictures folder may be on a "
            "disk or network share that stopped answering",
            std::chrono::duration_cast<std::chrono::milliseconds>(kDiscoveryDeadline).count()));
        break;
      // An earlier walk is still blocked, so this press is answered at once and starts no second
      // walk beside it.
      case DiscoveryShortfall::Kind::StillOut:
        support::diag(
            "screenshot discovery was not started: an earlier search of the pictures folder has "
            "not ended");
        break;
      case DiscoveryShortfall::Kind::Interrupted:
        support::diag("screenshot discovery was interrupted: " + found.error().why);
        break;
    }
    // The three shortfalls share one toast; only the diagnostic line tells them apart.
    raise(core, discovery_unavailable_toast(screen_reader_active(app)));
    return std::nullopt;
  }
  // This test has to come before the general error branch, which would otherwise report a missing
  // folder as a failed search.
  if (!*found &&
      std::holds_alternative<discovery::DiscoveryError::NoPicturesFolder>(found->error().value)) {
    support::diag(
        "there is no pictures folder to look for screenshots in: HOME is not set to a folder, "
        "and user-dirs.dirs names none");
    raise(core, no_pictures_folder_toast(screen_reader_active(app)));
    return std::nullopt;
  }
  if (!*found) {
    support::diag("screenshot discovery could not run: " + found->error().message());
    raise(core, discovery_unavailable_toast(screen_reader_active(app)));
    return std::nullopt;
  }
  if (!found->value().empty()) return std::move(found->value());

  // An empty answer can mean that nothing is recent or that there was no index to ask. The probe
  // decides which; if it is interrupted, the index cannot be blamed and the plain toast is raised.
  auto state = persistence::run_blocking(pool, [&source] { return source.index_state(); });
  if (!state) {
    support::diag("the index-state probe was interrupted: " + state.error());
    raise(core, no_screenshots_toast(screen_reader_active(app)));
    return std::nullopt;
  }
  // An unknown state is treated like a working index: only a definite NotIndexing leads to the
  // folder scan and to the toast that blames Spotlight.
  if (*state != discovery::IndexState::NotIndexing) {
    support::diag("screenshot discovery ran and found nothing in the 24-hour window");
    raise(core, no_screenshots_toast(screen_reader_active(app)));
    return std::nullopt;
  }
  auto scanned = persistence::run_blocking(pool, [&source] {
    return discovery::scan_screenshot_location(source, std::chrono::system_clock::now());
  });
  if (!scanned) {
    support::diag("the screenshot-folder scan was interrupted: " + scanned.error());
    // The missing index is what the user can act on, so an interrupted scan ends in the same toast
    // as an empty folder.
    raise(core, spotlight_not_indexing_toast(screen_reader_active(app)));
    return std::nullopt;
  }
  if (scanned->empty()) {
    support::diag(
        "Spotlight reports no index and the screenshot folder held nothing recent; re-enable "
        "indexing with `sudo mdutil -i on /System/Volumes/Data`");
    raise(core, spotlight_not_indexing_toast(screen_reader_active(app)));
    return std::nullopt;
  }
  support::diag("Spotlight has no index for the user's volume; " + std::to_string(scanned->size()) +
                " candidate(s) came from the screenshot folder instead");
  return std::move(*scanned);
}

// With no HUD to show the Drop, the Drop is released and the path copied instead.
void complete_without_hud(ws::AppHandle& app, const capture::CaptureSession& session,
                          support::BlockingPool& pool, const core::CoreHandle& core,
                          const std::string& capture_id, core::DropId drop) {
  support::diag("the HUD window is unavailable, so screenshot " + capture_id +
                " completes by copying its path");
  // An unanswered request counts as false. The path is copied only once the core has confirmed
  // that this Drop is cancelled, so one screenshot does not end both ways.
  if (core.cancel_drop_if(drop.display(), local_now()).value_or(false)) {
    // The copy comes before the settlement: the fallback is given only the capture id and resolves
    // the path through the record, which the settlement then releases.
    complete_registered_external_fallback(app, session, core, capture_id);
    settle_cancelled_adopted_registration(*session.store, pool, core, capture_id, drop);
    return;
  }
  // The Drop went on without this run (or the core is gone): it keeps the registration.
  support::diag("the drop could not be released after the HUD failed to appear");
  session.store->finish_external_registration_for_drop(capture_id, drop);
}

// From a registered screenshot to a Drop the HUD shows, or to its path on the clipboard.
void drop_registered(ws::AppHandle& app, const capture::CaptureSession& session,
                     support::BlockingPool& pool, const core::CoreHandle& core,
                     const capture_store::RegisteredExternal& screenshot) {
  capture_store::CaptureStore& store = *session.store;
  // Only whether the core answers matters: a core that cannot be asked cannot run a Drop.
  if (!core.snapshot()) {
    support::diag("the screenshot was registered, but its completion mode could not be projected");
    // No Drop exists yet, so the claim is still this run's and is settled through the registration
    // itself. After adoption it goes by capture id and drop id instead.
    settle_registration(store, pool, core, screenshot);
    return;
  }
  const std::optional<core::DropStart> start = core.begin_drop(screenshot.id, local_now());
  // Empty means that the core gave no answer. A Drop already under way is an answer, handled as
  // Occupied below.
  if (!start) {
    support::diag("the screenshot was registered, but no drop could be started for it");
    settle_registration(store, pool, core, screenshot);
    return;
  }
  if (const auto* occupied = std::get_if<core::DropStart::Occupied>(&start->value)) {
    support::diag("screenshot " + screenshot.id + " started no drop; " + occupied->drop_id +
                  " is already in flight");
    // The refusal is raised first, so that a rollback that fails adds its own toast after it.
    raise(core, drop_in_flight_toast(screen_reader_active(app)));
    settle_registration(store, pool, core, screenshot);
    return;
  }
  const core::DropId drop = drop_id_of(std::get<core::DropStart::Started>(start->value).drop_id);
  support::diag("screenshot " + screenshot.id + " began " + drop.display());

  // Adoption passes the claim from this run to the Drop. The Drop is already live in the core, so
  // its end may reach the store first; that is Settled, and the run goes on as after Adopted.
  switch (store.adopt_external_registration(screenshot, drop)) {
    case capture_store::AdoptOutcome::Adopted:
    case capture_store::AdoptOutcome::Settled:
      break;
    case capture_store::AdoptOutcome::RolledBack:
      settle_cancelled_adopted_registration(store, pool, core, screenshot.id, drop);
      return;
    // With no claim left the Drop has no registration behind it, so it is cancelled. If that fails
    // too, the line below is the only sign of it and the user gets the same toast.
    case capture_store::AdoptOutcome::Refused:
      support::diag("the started screenshot drop had no registration claim to adopt");
      if (!core.cancel_drop_if(drop.display(), local_now()).value_or(false)) {
        support::diag("the unowned screenshot drop was already gone or could not be cancelled");
      }
      raise(core, screenshot_registration_lost_toast(screen_reader_active(app)));
      return;
  }

  // Reached only when the registration belongs to the Drop or was finished for it; the other two
  // outcomes have returned without a rescan.
  transports::router::request_priority_rescan(
      std::make_shared<transports::CoreScanRequester>(core));
  if (app.has_window("hud")) return;
  complete_without_hud(app, session, pool, core, screenshot.id, drop);
}

}  // namespace

std::function<void()> shortcut_action(ws::AppHandle& app) {
  return [&app] {
    // A shell that is shutting down takes no new task; the press is then simply lost.
    app.spawn([&app] { start(app); });
  };
}

void start(ws::AppHandle& app) { run(app); }

void run(ws::AppHandle& app, const RunSeams& seams) {
  const core::CoreHandle* managed_core = app.try_state<core::CoreHandle>();
  // Toasts go through the core, so without it the diagnostic line is all a press can leave behind.
  if (managed_core == nullptr) {
    support::diag("a screenshot drop was requested but the core is not reachable");
    return;
  }
  const core::CoreHandle core = *managed_core;
  std::shared_ptr<const discovery::ScreenshotSource> source = seams.source;
  if (!source) source = discovery::platform_source();
  support::BlockingPool pool("tarnwick-shot", kRunWorkers);

  // Discovery runs before the session and the slot are looked at, so a press with nothing recent
  // gets its own toast even while another capture is busy.
  std::optional<Candidates> candidates = discover(app, pool, core, source);
  if (!candidates) return;

  auto* managed_session = app.try_state<std::shared_ptr<capture::CaptureSession>>();
  if (managed_session == nullptr || *managed_session == nullptr) {
    support::diag(
        "a screenshot was found, but captures are unavailable in this run — see the storage "
        "error reported at startup");
    const auto* refused = app.try_state<persistence::DataFolderRefusal>();
    raise(core,
          refused ? captures_without_data_folder_toast(*refused) : captures_unavailable_toast());
    return;
  }
  // This copy keeps the session alive to the end of the run, whatever happens to the managed
  // entry.
  const std::shared_ptr<capture::CaptureSession> session = *managed_session;

  // The guard needs a name that lasts to the end of the run: its destructor frees the slot, and a
  // temporary would free it before the registration.
  auto guard = session->in_flight->begin();
  if (!guard) {
    if (!core.report_capture_ignored(local_now())) {
      support::diag("the busy screenshot refusal could not be recorded");
    }
    return;
  }

  // The candidates are not empty here, since discover returns either none at all or a list with at
  // least one entry. The size minus one below relies on that; for an empty list it would wrap
  // around.
  const RegistrationWalk walk = register_newest(*session->store, pool, *candidates);
  const auto* registered = std::get_if<RegistrationWalk::Registered>(&walk.value);
  if (registered == nullptr) {
    std::optional<core::ToastRequest> toast = walk.refusal_toast(screen_reader_active(app));
    if (!toast) support::fatal("every refusal returned above");
    // An unusable file gets a plain toast, while a store failure also enters the health list. The
    // else branch takes the walk for a StoreFailure, so a further alternative in the variant would
    // make std::get throw there.
    if (std::holds_alternative<RegistrationWalk::Unusable>(walk.value)) {
      support::diag("the most recent screenshot was refused; " +
                    std::to_string(candidates->size() - 1) +
                    " older screenshot(s) of the window were left alone");
      raise(core, std::move(*toast));
    } else {
      support::diag("screenshot registration stopped on a store/system failure: " +
                    std::get<RegistrationWalk::StoreFailure>(walk.value).error.message());
      raise_capture_failure(core, *toast);
    }
    return;
  }
  if (walk.refusal_toast(false)) support::fatal("a chosen record has no refusal toast");
  drop_registered(app, *session, pool, core, registered->screenshot);
  // The guard goes with the run: the Drop's later stages are not covered by the slot.
}

}  // namespace tarnwick::screenshot_drop
