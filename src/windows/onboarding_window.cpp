#include "src/windows/onboarding_window.hpp"

#include <optional>
#include <string>

#include "src/commands/advance_onboarding.hpp"
#include "src/shell/environment_report_gate.hpp"
#include "src/windows/onboarding_driver.hpp"
#include "support/fatal.hpp"

namespace tarnwick::windows::onboarding_window {
namespace {

namespace ws = platform::window_shell;

constexpr std::uint8_t kUsageQuestionStep = 1;
constexpr std::uint8_t kFirstDropStep = 2;

// The core handle the window's close handler declines prompts with: the one managed
// when the window was first built, or none when there was none then.
struct CloseHandlerCore {
  std::optional<core::CoreHandle> core;
};

ws::WindowConfig onboarding_window_config() {
  ws::WindowConfig config;
  config.label = std::string(kLabel);
  config.page = "onboarding.html";
  config.title = "Tarnwick permissions";
  config.inner_width = 620;
  config.inner_height = 640;
  config.min_width = 520;
  config.min_height = 520;
  config.visible = false;
  return config;
}

void log_failure(std::string_view what, const std::string& error) {
  support::diag(std::string(what) + ": " + error, kLogPrefix);
}

}  // namespace

bool show(ws::AppHandle& app) {
  if (app.has_window(kLabel)) return reveal(app, kLabel);
  if (auto built = app.build_window(onboarding_window_config()); !built) {
    log_failure("failed to build the window", built.error());
    return false;
  }
  if (app.try_state<CloseHandlerCore>() == nullptr) {
    const core::CoreHandle* core = app.try_state<core::CoreHandle>();
    app.manage(CloseHandlerCore{core ? std::optional(*core) : std::nullopt});
  }
  return reveal(app, kLabel);
}

bool reveal(ws::AppHandle& app, std::string_view label) {
  if (auto done = app.desktop().unhide_application(); !done) {
    log_failure("failed to un-hide the application", done.error());
  }
  const ws::ShellResult shown = app.show_window(label);
  if (!shown) log_failure("failed to show the window", shown.error());
  if (auto done = app.focus_window(label); !done) {
    log_failure("failed to focus the window", done.error());
  }
  return shown.has_value();
}

void hide(ws::AppHandle& app) {
  if (!app.has_window(kLabel)) return;
  if (auto hidden = app.hide_window(kLabel); !hidden) {
    log_failure("failed to hide the window", hidden.error());
  }
}

void handle_window_event(ws::AppHandle& app, const ws::WindowEvent& event,
                         std::shared_ptr<const support::ClockPort> clock) {
  if (event.kind != ws::WindowEvent::Kind::CloseRequested || event.label != kLabel) return;
  // Closing the window at the usage question counts as skipping it: sharing stays off.
  if (auto* gate = app.try_state<shell::EnvironmentReportGate>();
      gate != nullptr && gate->step() == kUsageQuestionStep) {
    // The step rises at once, for the page's next report; the marker is written off the
    // main thread.
    gate->raise_to(kFirstDropStep);
    auto advance = [gate = *gate, clock]() mutable {
      commands::advance_onboarding(gate, kFirstDropStep, *clock);
    };
    if (!app.spawn(advance)) advance();
  }
  const CloseHandlerCore* held = app.try_state<CloseHandlerCore>();
  if (held != nullptr && held->core) {
    (void)app.spawn([core = *held->core] { decline_pending_prompts(core); });
  }
}

void decline_pending_prompts(const core::CoreHandle& core) {
  const std::optional<core::AppSnapshot> snapshot = core.snapshot();
  if (!snapshot) return;
  for (const std::string& id : open_prompt_ids(snapshot->permissions)) {
    // An answer that cannot be delivered leaves the prompt open for another answer.
    (void)core.answer_permission_prompt(id, false);
  }
}

}  // namespace tarnwick::windows::onboarding_window
