// The application as the built program runs it, on a clock ten times slower: every
// deadline of the back end (a pane reading is stale after 150 ms, a probe has 100 ms)
// lasts ten times as long, and every program it runs, locally or over SSH, gets ten
// times its time-out, so the browser tests that play a user hold on a busy machine.
#include "src/app_context/asset_table.hpp"
#include "src/shell/run.hpp"
#include "tests/whole_drop/slowed_application.hpp"

int main() {
  tarnwick::shell::run(tarnwick::app_context::embedded_asset_table(),
                       [] { return tarnwick::whole_drop::slowed_application(10); });
}
