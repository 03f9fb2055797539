// Process entry: everything happens in the application shell, which is built from the
// pages embedded in this executable.
#include "src/app_context/asset_table.hpp"
#include "src/shell/run.hpp"
#include "src/updater/build_channel.hpp"

int main() {
  // The channel comes from the channel library linked into this program; the update
  // driver references its markers when it starts.
  tarnwick::shell::run(tarnwick::app_context::embedded_asset_table(), [] {
    auto environment = tarnwick::shell::SetupEnvironment::for_application();
    environment.update.channel = tarnwick::updater::build_channel();
    environment.update.keep_build_markers = tarnwick::updater::keep_build_markers;
    return environment;
  });
}
