// The application as the built program runs it, on a clock ten times slower: every
// deadline of the back end (a pane reading is stale after 150 ms, a probe has 100 ms)
// lasts ten times as long, and every program it runs, locally or over SSH, gets ten
// times its time-out, so the browser tests that play a user hold on a busy machine.
#include <memory>

#include "src/app_context/asset_table.hpp"
#include "src/shell/run.hpp"
#include "tests/whole_drop/slowed_clock.hpp"
#include "tests/whole_drop/slowed_waits.hpp"

int main() {
  tarnwick::shell::run(tarnwick::app_context::embedded_asset_table(), [] {
    auto environment = tarnwick::shell::SetupEnvironment::for_application();
    auto clock = std::make_shared<tarnwick::whole_drop::SlowedClock>(10);
    environment.clock = clock;
    environment.waits = std::make_shared<tarnwick::whole_drop::SlowedWaits>(clock);
    environment.run = clock->runner();
    environment.ssh = clock->ssh_runner();
    environment.ssh_input = clock->ssh_input_runner();
    return environment;
  });
}
