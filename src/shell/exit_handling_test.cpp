// The exit steps on the in-memory shell: marker first, the capture line and working
// folder, the SSH teardown, and nothing but the exit event acted on.
#include "src/shell/exit_handling.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/desktop_clipboard.hpp"
#include "src/shortcuts/managed_shortcuts.hpp"
#include "src/shortcuts/plugin_registrar.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::shell {
namespace {

namespace ws = platform::window_shell;
using namespace std::chrono_literals;

TEST(ExitHandlingTest, WholeSecondsRoundDown) {
  // 75.9 s is nearer to 76, so this case tells dropping the fraction from rounding to nearest.
  EXPECT_EQ(whole_seconds(75900ms), 75);
  EXPECT_EQ(whole_seconds(999ms), 0);
  EXPECT_EQ(whole_seconds(1s), 1);
}

TEST(ExitHandlingTest, QuittingMidCaptureLogsItAndLeavesNoWorkingFolder) {
  support::TestFolder root;
  ws::FakeAppHandle app(ws::FakeShellOptions::with_folders(root.path() / "data", std::nullopt));
  // The marker and the partial capture both exist before any event is sent, so their absence at
  // the end is the work of the exit steps.
  root.write("data/run-marker.json", "{\"schemaVersion\":1}");
  root.write("work/capture-staging.png", "partial");
  auto clipboard = std::make_shared<capture::DesktopClipboard>("", "");
  auto session = std::make_shared<capture::CaptureSession>(
      nullptr, capture::StagingArea(root.path() / "work"), clipboard, clipboard);
  // Puts a capture in flight without running one, which is enough for the exit path to find it and
  // write its line.
  auto held = session->in_flight->begin();
  ASSERT_TRUE(held);
  // Managed as a shared pointer because the exit code looks the session up by exactly that type;
  // the bare class would not match its lookup.
  app.manage(session);
  auto masters = transports::ssh::SshMasters::create();
  app.manage(masters);

  ::testing::internal::CaptureStderr();
  // ExitRequested is not Exit, so the handler returns before it touches anything: the marker
  // survives, and the null runner is never called.
  on_run_event_with(app, ws::RunEvent{ws::RunEvent::Kind::ExitRequested}, nullptr);
  EXPECT_TRUE(std::filesystem::exists(root.path() / "data" / "run-marker.json"));
  // This runner ignores its arguments and returns a default result, so the teardown starts no ssh
  // process through it.
  on_run_event_with(
      app, ws::RunEvent{ws::RunEvent::Kind::Exit},
      [](const std::vector<std::string>&, std::chrono::nanoseconds) { return exec::Bounded{}; });
  const std::string lines = ::testing::internal::GetCapturedStderr();
  // The event is logged before the capture is stopped, hence this order. Less than a second passes
  // between begin and the exit event, so the held time rounds down to 0.
  EXPECT_EQ(lines,
            "tarnwick: RunEvent::Exit\n"
            "tarnwick: quitting while a capture had been in progress for 0 s\n");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "data" / "run-marker.json"));
  // The whole working folder is gone, not only the partial file inside it.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "work"));
  // The SSH layer refuses further runs once torn down.
  EXPECT_FALSE(masters->record("host", std::nullopt));
}

// The exit event leaves no hot key in the shell's model and none in the registered list.
TEST(ExitHandlingTest, TheGlobalShortcutsAreReleased) {
  ws::FakeAppHandle app;
  shortcuts::ShortcutRegistry registry;
  shortcuts::PluginRegistrar registrar(app);
  std::vector<shortcuts::ShortcutBinding> bindings;
  for (shortcuts::ShortcutId id : shortcuts::kShortcutIds) {
    bindings.push_back(shortcuts::story_binding(id));
  }
  shortcuts::install_story_bindings(registry, registrar, shortcuts::ReservedState::unknown(),
                                    std::move(bindings));
  // Shows that there is something to release; without it, the empty list checked after the exit
  // would prove nothing.
  ASSERT_EQ(app.hot_keys().registered().size(), 3u);
  // The registry is moved only once the install has filled it. From here the exit code reaches it
  // through the application handle.
  app.manage(std::make_shared<shortcuts::ManagedShortcuts>(std::move(registry)));
  ::testing::internal::CaptureStderr();
  // A null runner will do here because no SSH masters are managed, so the teardown branch is
  // skipped.
  on_run_event_with(app, ws::RunEvent{ws::RunEvent::Kind::Exit}, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tarnwick: RunEvent::Exit\n");
  EXPECT_TRUE(app.hot_keys().registered().empty());
  // The registry can still be read after the exit; it is the list inside it that is empty.
  EXPECT_EQ(
      shortcuts::read_registry(
          app, [](const shortcuts::ShortcutRegistry& held) { return held.registered.size(); }),
      std::optional<std::size_t>(0));
}

// A run without a capture session or SSH registry only ends the run.
TEST(ExitHandlingTest, WithNothingManagedOnlyTheRunEnds) {
  support::TestFolder root;
  ws::FakeAppHandle app(ws::FakeShellOptions::with_folders(root.path() / "data", std::nullopt));
  root.write("data/run-marker.json", "{}");
  ::testing::internal::CaptureStderr();
  on_run_event_with(app, ws::RunEvent{ws::RunEvent::Kind::Exit}, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tarnwick: RunEvent::Exit\n");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "data" / "run-marker.json"));
}

}  // namespace
}  // namespace tarnwick::shell
