#include "src/capture/hud_around_capture.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/actor/loop/core_handle.hpp"
#include "src/capture/hud_capture_hooks.hpp"
#include "support/concurrency/one_shot.hpp"
#include "support/fatal.hpp"

namespace tarnwick::capture::pipeline {
namespace {

constexpr std::string_view kHudPrefix = "[hud-window] ";
constexpr std::string_view kLoopClosed = "the main thread accepts no more work";

// Runs `work` on the main thread and waits for its answer. A post that fails is logged
// as `failure` followed by the reason, and answers none, as does work that was dropped
// before it ran.
std::optional<bool> on_main_thread(platform::window_shell::AppHandle& app,
                                   std::function<bool()> work, std::string_view failure) {
  auto [sender, receiver] = support::OneShot<bool>::make();
  auto reply = std::make_shared<support::OneShot<bool>::Sender>(std::move(sender));
  const bool posted =
      app.run_on_main_thread([work = std::move(work), reply] { reply->send(work()); });
  if (!posted) {
    support::diag(std::string(failure) + std::string(kLoopClosed), kHudPrefix);
    return std::nullopt;
  }
  return receiver.wait();
}

}  // namespace

std::optional<std::string> hide_live_drop_hud_during_capture(
    platform::window_shell::AppHandle& app) {
  const core::CoreHandle* core = app.try_state<core::CoreHandle>();
  if (core == nullptr) return std::nullopt;
  std::optional<core::AppSnapshot> snapshot = core->snapshot();
  if (!snapshot || !snapshot->active_drop) return std::nullopt;
  std::shared_ptr<HudCaptureHooks> hooks = hud_capture_hooks(app);
  // Without a HUD nothing is on screen to hide, and nothing to bring back afterwards.
  if (!hooks) return std::nullopt;
  // The capture goes on whether or not the HUD could be hidden.
  (void)on_main_thread(
      app,
      [hooks] {
        hooks->hide_for_interactive_capture();
        return true;
      },
      "could not reach the main thread to hide for capture: ");
  return snapshot->active_drop->drop_id;
}

void restore_drop_hud_after_capture(platform::window_shell::AppHandle& app,
                                    const std::optional<std::string>& hidden_drop_id,
                                    const support::ClockPort& clock) {
  const core::CoreHandle* core = app.try_state<core::CoreHandle>();
  if (core == nullptr) return;
  std::optional<core::AppSnapshot> snapshot = core->snapshot();
  if (!snapshot) return;
  std::optional<std::string> current;
  if (snapshot->active_drop) current = snapshot->active_drop->drop_id;
  std::shared_ptr<HudCaptureHooks> hooks = hud_capture_hooks(app);
  if (!hooks || !hidden_drop_id) return;
  const bool visible = hooks->hud_visible();

  std::optional<bool> shown;
  if (current == hidden_drop_id) {
    shown = on_main_thread(
        app, [hooks] { return hooks->restore_after_interactive_capture(); },
        "could not reach the main thread to restore after capture: ");
  } else if (current && !visible) {
    hooks->discard_interactive_capture_hud_frame();
    shown = on_main_thread(
        app, [hooks] { return hooks->show_after_interactive_capture_replacement(); },
        "could not reach the main thread to show: ");
  } else {
    hooks->discard_interactive_capture_hud_frame();
    return;
  }
  // A Drop nobody can see would wait for a choice that never comes.
  if (shown != true) (void)core->cancel_drop_if(current, clock.now());
}

}  // namespace tarnwick::capture::pipeline
