/*
 * Assembles the real parts of an installation: the download client's settings, and an environment
 * whose callbacks lead to the system's inspections, replacement and restart.
 */
#include "src/updater/install_environment.hpp"

#include "platform/running_executable.hpp"
#include "src/updater/inspect_app.hpp"
#include "src/updater/inspect_archive.hpp"
#include "src/updater/replace_bundle.hpp"
#include "src/updater/restart_application.hpp"

namespace tarnwick::updater {

platform::HttpsClientSettings archive_client_settings() {
  platform::HttpsClientSettings settings;
  settings.default_headers = {{"User-Agent", std::string(kUpdaterUserAgent)}};
  settings.connect_timeout = std::chrono::seconds(5);
  // The head has no bound of its own: the overall time-out covers it and the body.
  settings.head_timeout = std::chrono::seconds(300);
  settings.overall_timeout = std::chrono::seconds(300);
  settings.use_proxies = false;
  return settings;
}

InstallEnvironment production_install_environment(UpdateChannel channel,
                                                  support::BlockingPool& pool) {
  AppInspection inspection;
  // Copied before `channel` is moved into the environment below; reading it afterwards would find
  // a moved-from string.
  inspection.team_id = channel.team_id;
  InstallEnvironment environment;
  environment.channel = std::move(channel);
  // Borrowed, not owned: the environment and its copies all point at the caller's pool.
  environment.pool = &pool;
  environment.executable_path = platform::running_executable_path;
  // Captured by value, since the callback outlives this function and its local `inspection`.
  environment.inspect_archive = [inspection](std::string_view archive) {
    return updater::inspect_archive(archive, inspection);
  };
  environment.inspect_app = [inspection](const std::filesystem::path& bundle) {
    return updater::inspect_app(bundle, inspection);
  };
  environment.replace_bundle = replace_bundle;
  environment.restart = restart_application;
  // `stop` is still a default token, which can never report a stop; cancellation works once the
  // caller assigns a real one.
  return environment;
}

}  // namespace tarnwick::updater
