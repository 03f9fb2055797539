// The restart after an installation, with real processes: the new build begins only once
// the old one has ended, so it takes the single-instance socket instead of handing its
// launch to the instance that is exiting.

#include "src/updater/restart_application.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/exec/run.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::updater {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> wait_for_file(const std::filesystem::path& path,
                                         std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    if (std::filesystem::exists(path)) {
      std::stringstream text;
      text << std::ifstream(path).rdbuf();
      return text.str();
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

TEST(RestartApplication, TheNewBuildBeginsAfterTheOldEndedAndTakesTheSingleInstanceSocket) {
  support::TestFolder folder;
  const auto runtime = folder.path() / "runtime";
  const auto report = folder.path() / "report.txt";
  ::setenv("RESTART_PROBE_RUNTIME", runtime.c_str(), 1);
  ::setenv("RESTART_PROBE_REPORT", report.c_str(), 1);

  const exec::Bounded first = exec::run(TARNWICK_RESTART_PROBE, {"first"}, std::nullopt, 20s);
  ASSERT_TRUE(first.succeeded()) << first.failure_reason().value_or("") << first.stderr;
  // The restarted copy started with no arguments (argc 1).
  EXPECT_EQ(wait_for_file(report, 20s), "predecessor-gone socket-taken 1\n");
}

TEST(RestartApplication, AStartThatFailsStillEndsTheProcess) {
  platform::window_shell::FakeAppHandle app;
  support::TestFolder folder;
  restart_application(app, folder.path() / "Tarnwick.app/Contents/MacOS/tarnwick");
  EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace tarnwick::updater
