// The application as the built program runs it, with the desktop model's display options
// reachable from a browser test: a thread polls the file named by
// TARNWICK_TEST_DISPLAY_OPTIONS and, when it holds "reduce-transparency on" or
// "reduce-transparency off", sets the reduce-transparency option on the main thread, as
// the system's accessibility setting would change.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "src/app_context/asset_table.hpp"
#include "src/shell/run.hpp"
#include "src/shell/setup_sequence.hpp"

namespace {

namespace ws = tarnwick::platform::window_shell;

void follow_options_file(ws::AppHandle& app, std::string path) {
  std::thread([&app, path = std::move(path)] {
    std::string applied;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream file(path);
      std::string line;
      if (!std::getline(file, line) || line == applied) continue;
      if (line != "reduce-transparency on" && line != "reduce-transparency off") continue;
      applied = line;
      const bool reduce = line == "reduce-transparency on";
      app.run_on_main_thread([&app, reduce] { app.desktop().set_reduce_transparency(reduce); });
    }
  }).detach();
}

}  // namespace

int main() {
  tarnwick::shell::run(tarnwick::app_context::embedded_asset_table(), [] {
    auto environment = tarnwick::shell::SetupEnvironment::for_application();
    const char* path = std::getenv("TARNWICK_TEST_DISPLAY_OPTIONS");
    if (path != nullptr) {
      // The menu-bar step is the first to hand the setup's application to the environment.
      environment.menu_bar.install =
          [install = environment.menu_bar.install, path = std::string(path)](
              ws::AppHandle& app, tarnwick::tray::CaptureActions actions) {
            follow_options_file(app, path);
            return install(app, std::move(actions));
          };
    }
    return environment;
  });
}
