// The permissions adapter with the real core on its own thread, the Linux backend and
// the activation hook as the setup wires them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/actor/loop/core_build.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/permissions/mac_tcc_backend.hpp"
#include "src/permissions/permission_activation.hpp"
#include "src/permissions/permission_adapter.hpp"
#include "src/shell/startup_tasks.hpp"

namespace tarnwick::permissions {
namespace {

using namespace std::chrono_literals;
using core::PermissionRequirement;
using core::PermissionState;

// Stands between the adapter and the core: passes every message on in order and counts
// the permission reports. A query sent to the core after the n-th report has passed
// is answered after that report was applied.
class ReportRelay {
 public:
  explicit ReportRelay(core::CoreHandle core) : core_(std::move(core)) {
    relay_ = std::thread([this] {
      while (auto message = queue_->receive()) {
        const bool report = std::holds_alternative<core::msg::ReportPermission>(*message);
        core_.send(std::move(*message));
        if (report) {
          std::lock_guard lock(mutex_);
          ++reports_;
          changed_.notify_all();
        }
      }
    });
  }
  ~ReportRelay() {
    queue_->close();
    relay_.join();
  }
  core::CoreHandle handle() const { return core::CoreHandle(queue_); }
  bool wait_for_reports(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return reports_ >= count; });
  }
  int reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  core::CoreHandle core_;
  std::shared_ptr<core::CoreQueue> queue_ =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  std::mutex mutex_;
  std::condition_variable changed_;
  int reports_ = 0;
  std::thread relay_;
};

TEST(PermissionsWithCore, EachActivationRefreshesAndLinuxLeavesNothingToAnswer) {
  platform::window_shell::FakeAppHandle app;
  core::CoreBoot boot;
  // As on Linux: no scan lane for the three scriptable terminals.
  boot.lanes.iterm2 = boot.lanes.apple_terminal = boot.lanes.ghostty = false;
  core::CoreParts parts = core::build_with(boot, std::make_shared<support::SystemClock>());
  std::jthread actor(
      [actor = std::move(parts.actor)](std::stop_token stop) mutable { actor.run(stop); });
  {
    ReportRelay relay(parts.handle);
    std::jthread worker = adapter::spawn(relay.handle(), parts.ports.permission,
                                         terminal_tcc::MacTccBackend::linux_defaults());
    ASSERT_TRUE(app.on_main_thread([&] {
      permission_activation::install(app.desktop(), shell::activation_callback(parts.handle));
    }));

    // Each activation inspects all five; the second comes once the first is settled.
    for (int activation = 1; activation <= 2; ++activation) {
      app.desktop().set_application_active(true);
      ASSERT_TRUE(relay.wait_for_reports(5 * activation)) << "activation " << activation;
      ASSERT_TRUE(parts.handle.snapshot());
      app.desktop().set_application_active(false);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(relay.reports(), 10);

    auto snapshot = parts.handle.snapshot();
    ASSERT_TRUE(snapshot);
    const std::pair<PermissionRequirement, const char*> automation[] = {
        {PermissionRequirement::Iterm2Automation, "iTerm2"},
        {PermissionRequirement::TerminalAutomation, "Terminal"},
        {PermissionRequirement::GhosttyAutomation, "Ghostty"},
    };
    for (const auto& [requirement, app_name] : automation) {
      const core::PermissionEntry& entry = snapshot->permissions.get(requirement);
      EXPECT_EQ(entry.state, PermissionState::TargetUnavailable) << app_name;
      ASSERT_TRUE(entry.reason) << app_name;
      EXPECT_EQ(entry.reason->rfind(entry.target_app + " is not running", 0), 0u) << *entry.reason;
      EXPECT_FALSE(entry.prompt) << app_name;
    }
    for (PermissionRequirement requirement :
         {PermissionRequirement::GhosttyAccessibility, PermissionRequirement::GhosttyPostEvent}) {
      const core::PermissionEntry& entry = snapshot->permissions.get(requirement);
      EXPECT_EQ(entry.state, PermissionState::NotDetermined);
      EXPECT_FALSE(entry.reason);
      EXPECT_FALSE(entry.prompt);
    }
    // The core closes the permission queue as it stops, which ends the worker.
    actor.request_stop();
    actor.join();
  }
}

}  // namespace
}  // namespace tarnwick::permissions
