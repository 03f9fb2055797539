/*
 * Cleans up after a HUD that failed to appear. For a browse list, closing the session and telling
 * the user are independent steps. For a Drop the order matters: the store is asked whether the
 * capture is still open, the core releases the Drop, the path is handed over, and the registration
 * is settled last. An early step that fails ends the sequence, and the coordinator still records
 * the attempt as degraded.
 */
#include "src/windows/hud_fallbacks.hpp"

#include <fmt/format.h>

#include <memory>

#include "core/actor/loop/core_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/fallback_completion.hpp"
#include "src/capture/fallback_toasts.hpp"
#include "src/capture/presentation_coordinator.hpp"
#include "src/capture/registration_settlement.hpp"
#include "src/capture/screen_reader.hpp"
#include "src/screenshot_drop/screenshot_toasts.hpp"
#include "src/windows/browse_hud.hpp"
#include "src/windows/hud_log.hpp"
#include "support/fatal.hpp"

namespace tarnwick::windows::hud_window {
namespace {

namespace ws = platform::window_shell;
using support::diag;

// The steps of the Drop's fallback after the coordinator let it run.
void release_and_copy(ws::AppHandle& app, const PresentedDrop& drop) {
  // The lookup can find nothing or find an empty pointer; both end up as a null session.
  const auto* managed = app.try_state<std::shared_ptr<capture::CaptureSession>>();
  std::shared_ptr<capture::CaptureSession> session = managed ? *managed : nullptr;
  if (!session) {
    diag("the HUD failed to appear, but the capture session was unavailable");
    return;
  }
  std::optional<core::DropId> drop_id = core::DropId::parse(drop.drop_id);
  if (!drop_id) return;
  capture_store::CaptureStore& store = *session->store;
  // This claims the resolution before anything else is touched. If it was already settled, nothing
  // is left to do; otherwise the exits before the copy finish the registration themselves.
  if (store.begin_external_failed_show_resolution(drop.primary_capture_id, *drop_id) ==
      capture_store::FailedShowResolution::AlreadySettled) {
    return;
  }
  const core::CoreHandle* core = app.try_state<core::CoreHandle>();
  if (core == nullptr) {
    diag("the HUD failed to appear, but the core was unavailable to release it");
    (void)store.finish_external_registration_for_drop(drop.primary_capture_id, *drop_id);
    return;
  }
  diag(
      fmt::format("the HUD window could not be presented for capture {}", drop.primary_capture_id));
  // A Drop the HUD marked presented meanwhile stays: its user can see it.
  if (core->cancel_drop_unless_presented(drop.drop_id, timings_of(app).wall_now()) != true) {
    // Only a plain true goes on. A Drop that was kept and a core that did not answer both stop
    // here, so no path is copied for a Drop that may still be live.
    diag("the exact drop could not be released after its HUD failed to appear");
    (void)store.finish_external_registration_for_drop(drop.primary_capture_id, *drop_id);
    return;
  }
  // Resolved only after the Drop is released. If this fails the user gets a toast instead of a
  // path, and the registration is still settled below.
  auto resolved = store.prepare_preview(drop.primary_capture_id);
  if (!resolved) {
    diag(fmt::format("capture {} could not be resolved, so its path was not copied",
                     drop.primary_capture_id));
    if (!core->show_toast(capture::pipeline::failed_show_capture_unavailable_toast(
                              capture::pipeline::screen_reader_active(app)))
             .has_value()) {
      diag("the failed-show capture refusal could not be displayed");
    }
  } else {
    // When the store cannot tell the origin, the capture counts as internal and is described as a
    // Capture, not a Screenshot.
    const bool internal = store.recorded_origin_is_internal(drop.primary_capture_id).value_or(true);
    capture::pipeline::complete_fallback_capture_for(
        app, *session->clipboard,
        internal ? capture::FallbackSubject::Capture : capture::FallbackSubject::Screenshot,
        drop.primary_capture_id, resolved->capture.path);
  }
  // Runs whether or not the path could be copied, so an unresolved capture does not keep its
  // registration.
  auto settled = capture::pipeline::settle_registration_after_failed_show(
      store, *session->interactive.pool, drop.primary_capture_id, *drop_id);
  if (!settled) {
    diag(fmt::format("the cancelled screenshot registration could not be released: {}",
                     settled.error().message()));
    if (!core->show_toast(screenshot_drop::screenshot_cleanup_failure_toast()).has_value()) {
      diag("the screenshot registration cleanup failure could not be displayed");
    }
  }
}

}  // namespace

void degrade_after_failed_show(ws::AppHandle& app) {
  const core::CoreHandle* core = app.try_state<core::CoreHandle>();
  if (core == nullptr) {
    warn("the browse HUD failed to appear, but the core was unavailable to close it");
    return;
  }
  // A failed close does not end the function: the user still has to learn that the list did not
  // appear.
  if (!core->cancel_browse()) {
    warn("the browse session could not be closed after its window failed to appear");
  }
  if (!core->show_toast(browse_show_failed_toast()).has_value()) {
    warn("the browse failure toast could not be dispatched");
  }
}

void degrade_after_failed_drop_show(ws::AppHandle& app, const PresentedDrop& drop,
                                    std::uint64_t attempt) {
  capture::PresentationCoordinator& coordinator = capture::PresentationCoordinator::shared();
  std::unique_lock lock = coordinator.lock_presentations();
  // The key joins capture and Drop, and the attempt number tells this show from a later one for
  // the same pair.
  const capture::PresentationAttempt mine{{drop.primary_capture_id, drop.drop_id}, attempt};
  if (!coordinator.matches_pending(mine)) return;
  release_and_copy(app, drop);
  // Recorded while the lock is still held, and also when release_and_copy returned early, so other
  // holders of the lock see the attempt as finished.
  coordinator.remember_terminal(mine.key,
                                {capture::CoordinatedPresentationState::Kind::Degraded, attempt});
}

}  // namespace tarnwick::windows::hud_window
