// A stand-in application for the restart test. Run with "first", it takes the
// single-instance socket and restarts itself the way an installation does, then lingers a
// moment and ends without any clean-up. The restarted copy (no arguments) reports whether
// its predecessor had ended and whether it got the socket or handed its launch over.
// Paths come from RESTART_PROBE_RUNTIME and RESTART_PROBE_REPORT.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>

#include "platform/running_executable.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "platform/window_shell/single_instance.hpp"
#include "src/updater/restart_application.hpp"

namespace {

using tarnwick::platform::window_shell::SingleInstanceGuard;

bool takes_the_socket(const char* runtime) {
  const std::filesystem::path folder(runtime);
  auto acquired = SingleInstanceGuard::acquire({folder / "data", folder}, {}, "/");
  if (!std::holds_alternative<std::unique_ptr<SingleInstanceGuard>>(acquired)) return false;
  // Kept for the rest of the process: an instance that ends without clean-up leaves it.
  std::get<std::unique_ptr<SingleInstanceGuard>>(acquired).release();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* runtime = std::getenv("RESTART_PROBE_RUNTIME");
  const char* report = std::getenv("RESTART_PROBE_REPORT");
  if (runtime == nullptr || report == nullptr) return 2;

  if (argc == 2 && std::string(argv[1]) == "first") {
    if (!takes_the_socket(runtime)) return 3;
    ::setenv("RESTART_PROBE_FIRST_PID", std::to_string(::getpid()).c_str(), 1);
    auto self = tarnwick::platform::running_executable_path();
    if (!self) return 4;
    tarnwick::platform::window_shell::FakeAppHandle app;
    tarnwick::updater::restart_application(app, *self);
    if (app.wait_for_exit() != 0) return 5;
    // Long enough for a copy started at once to find this instance still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::_Exit(0);
  }

  const char* first = std::getenv("RESTART_PROBE_FIRST_PID");
  const bool predecessor_gone =
      first != nullptr && ::kill(std::atoi(first), 0) != 0 && errno == ESRCH;
  const bool socket = takes_the_socket(runtime);
  const std::string partial = std::string(report) + ".partial";
  std::ofstream(partial) << (predecessor_gone ? "predecessor-gone" : "predecessor-running") << ' '
                         << (socket ? "socket-taken" : "handed-over") << ' ' << argc << '\n';
  std::filesystem::rename(partial, report);
  return 0;
}
