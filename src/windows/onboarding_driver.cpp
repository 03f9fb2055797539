#include "src/windows/onboarding_driver.hpp"

#include <algorithm>
#include <variant>

#include "src/shell/environment_report_gate.hpp"
#include "src/windows/onboarding_window.hpp"

namespace tarnwick::windows::onboarding_window {
namespace {

constexpr std::uint8_t kOnboardingComplete = 3;

}  // namespace

std::vector<std::string> open_prompt_ids(const core::Permissions& permissions) {
  std::vector<std::string> ids;
  for (const core::PermissionEntry& entry : permissions) {
    if (entry.prompt) ids.push_back(entry.prompt->id);
  }
  return ids;
}

DriverAction OnboardingDriverMemory::next(bool onboarding_incomplete, bool hidden_by_completion,
                                          const core::AppSnapshot& snapshot) {
  if (hidden_by_completion) shown = false;
  const bool wanted =
      onboarding_incomplete ||
      std::any_of(snapshot.permissions.begin(), snapshot.permissions.end(),
                  [](const core::PermissionEntry& entry) { return entry.needs_attention(); });
  std::vector<std::string> prompts = open_prompt_ids(snapshot.permissions);
  const bool new_prompt = std::any_of(prompts.begin(), prompts.end(), [&](const std::string& id) {
    return std::find(previous_prompts.begin(), previous_prompts.end(), id) ==
           previous_prompts.end();
  });
  previous_prompts = std::move(prompts);
  if (wanted) return !shown || new_prompt ? DriverAction::Show : DriverAction::Nothing;
  if (!shown) return DriverAction::Nothing;
  shown = false;
  return DriverAction::Hide;
}

void drive(platform::window_shell::AppHandle& app,
           std::shared_ptr<const core::SnapshotCell> snapshots, std::stop_token stop) {
  OnboardingDriverMemory memory;
  while (true) {
    // Without a gate there is no onboarding to finish.
    bool incomplete = false;
    bool hidden_by_completion = false;
    if (auto* gate = app.try_state<shell::EnvironmentReportGate>()) {
      incomplete = gate->step() < kOnboardingComplete;
      hidden_by_completion = gate->take_hidden_by_completion();
    }
    // Read after the gate, so that a completion's hide is never judged against an older
    // snapshot than the one completion itself looked at.
    const core::SnapshotCell::Versioned latest = snapshots->read();
    switch (memory.next(incomplete, hidden_by_completion, *latest.value)) {
      case DriverAction::Show:
        memory.settle_show(show(app));
        break;
      case DriverAction::Hide:
        hide(app);
        break;
      case DriverAction::Nothing:
        break;
    }
    core::SnapshotCell::Change change = snapshots->wait_change(latest.version, stop);
    auto* newer = std::get_if<core::SnapshotCell::Versioned>(&change);
    if (newer == nullptr) return;
  }
}

std::jthread start_driver(platform::window_shell::AppHandle& app,
                          std::shared_ptr<const core::SnapshotCell> snapshots) {
  return std::jthread([&app, snapshots = std::move(snapshots)](std::stop_token stop) {
    drive(app, snapshots, stop);
  });
}

}  // namespace tarnwick::windows::onboarding_window
