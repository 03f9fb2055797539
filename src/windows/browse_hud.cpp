/*
 * One press of ⌥⌘P becomes one question to the core, begin_browse, and its answer picks the path:
 * a list that has just started gets a remote scan, one already open gets key focus, and anything
 * else becomes a refusal toast. Nothing is retried; a step that cannot be carried out leaves a
 * warning in the log.
 */
#include "src/windows/browse_hud.hpp"

#include <memory>
#include <variant>

#include "src/transports/core_scan_requester.hpp"
#include "src/transports/router/priority_rescan.hpp"
#include "src/windows/hud_key_loss.hpp"
#include "src/windows/hud_log.hpp"

namespace tarnwick::windows::hud_window {
namespace {

namespace ws = platform::window_shell;

constexpr std::uint8_t kBrowseToastPriority = 2;

core::ToastRequest browse_toast(std::string message, std::string user_action) {
  core::ToastRequest toast;
  toast.message = std::move(message);
  toast.user_action = std::move(user_action);
  toast.outcome = core::ToastOutcome::Failure;
  toast.priority = kBrowseToastPriority;
  toast.long_dwell = true;
  return toast;
}

}  // namespace

core::ToastRequest browse_refused_toast() {
  return browse_toast(
      "Tarnwick did not open the session list: a capture is waiting for you to choose a target.",
      "Finish or cancel the Drop that is on screen, then press ⌥⌘P again.");
}

core::ToastRequest browse_show_failed_toast() {
  return browse_toast("Tarnwick could not put the session list on screen.",
                      "Press ⌥⌘P to try again.");
}

std::function<void()> shortcut_action(ws::AppHandle& app) {
  // The handler and the tasks it spawns hold `app` by reference, so it must outlive them all.
  return [&app] {
    const core::CoreHandle* core = app.try_state<core::CoreHandle>();
    if (core == nullptr) {
      warn("⌥⌘P was pressed but the core is not reachable; no HUD was opened");
      return;
    }
    // The task gets its own copy of the core handle and does not depend on the looked-up pointer
    // after the handler returns.
    app.spawn([&app, core = *core] { open_browse_hud(app, core); });
  };
}

void open_browse_hud(ws::AppHandle& app, const core::CoreHandle& core) {
  // An empty result means that the core gave no answer, which is not a refusal, so no toast is
  // attempted.
  std::optional<core::BrowseStart> start = core.begin_browse();
  if (!start) {
    warn("could not reach the core to open the browse HUD");
    return;
  }
  if (std::holds_alternative<core::BrowseStart::Started>(start->value)) {
    // The HUD comes up through the presentation driver once the snapshot shows the list.
    transports::CoreScanRequester requester(core);
    transports::router::request_remote_scan(requester);
    return;
  }
  if (std::holds_alternative<core::BrowseStart::AlreadyOpen>(start->value)) {
    raise_open_hud(app);
    return;
  }
  // Any answer other than Started or AlreadyOpen lands here, so a new alternative in BrowseStart
  // would also be reported as a Drop in flight.
  log("⌥⌘P while a drop is in flight: the drop's HUD stays");
  if (!core.show_toast(browse_refused_toast()).has_value()) {
    warn("the ⌥⌘P refusal could not be reported to the user");
  }
}

void raise_open_hud(ws::AppHandle& app) {
  // `posted` tells only whether the main thread accepted the work; a failure to raise the window
  // is logged inside the closure.
  const bool posted = app.run_on_main_thread([&app] {
    if (auto raised = try_reassert_hud_key(app); !raised) {
      warn("⌥⌘P could not raise the open HUD: " + raised.error() +
           "; the window is still on screen");
    }
  });
  if (!posted) {
    warn(
        "could not reach the main thread to raise the open HUD: the main thread accepts no more "
        "work");
  }
}

}  // namespace tarnwick::windows::hud_window
