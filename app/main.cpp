// Process entry: everything happens in the application shell, which is built from the
// pages embedded in this executable.
#include "src/app_context/asset_table.hpp"
#include "src/shell/run.hpp"
#include "src/updater/build_channel.hpp"

int main() {
  // Until the update driver starts here, the process entry keeps a channel build's
  // markers in the executable.
  tarnwick::updater::keep_build_markers();
  tarnwick::shell::run(tarnwick::app_context::embedded_asset_table());
}
