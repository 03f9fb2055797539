#pragma once
// What an installation needs beyond the offer, the application and the core: this
// build's channel, the blocking pool, and the facilities each step reaches through, as
// replaceable parts, so that tests can install from a loopback server into a temporary
// bundle. Read-only while an installation runs; copies are independent.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/https_client.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/updater/identity.hpp"
#include "src/updater/rejected.hpp"
#include "src/updater/update_channel.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::updater {

// How long the core may take to commit, waiting for queue room included.
inline constexpr std::chrono::seconds kCommitBound{10};

// The same product-and-version text as the update check sends.
inline constexpr std::string_view kUpdaterUserAgent = "Tarnwick-Updater/1.0";

// The archive download's client: no redirects, no proxy, 5 s to connect, 300 s for the
// whole request, the head included.
platform::HttpsClientSettings archive_client_settings();

struct InstallEnvironment {
  UpdateChannel channel;
  support::BlockingPool* pool = nullptr;  // the run's blocking pool; outlives the install
  // Where the running executable is (raw bytes); none when the system cannot say.
  std::function<std::optional<std::string>()> executable_path;
  platform::HttpsClientSettings download_client = archive_client_settings();
  std::chrono::steady_clock::duration commit_bound = kCommitBound;
  // Cancels the download at once: the update driver's stop, so that the process's exit
  // never waits for a long download.
  std::stop_token stop;
  // Each runs on the blocking pool.
  std::function<Verified<Identity>(std::string_view archive)> inspect_archive;
  std::function<Verified<Identity>(const std::filesystem::path& bundle)> inspect_app;
  // Leaves the archive's bundle at `app_dir` or answers false.
  std::function<bool(std::string_view archive, const std::filesystem::path& app_dir)>
      replace_bundle;
  // Starts the build at `executable` and ends this process.
  std::function<void(platform::window_shell::AppHandle& app,
                     const std::filesystem::path& executable)>
      restart;
};

// The environment of a real installation: the channel's team and the system's tools for
// the inspections, /proc/self/exe, the bundle replacement and the restart.
InstallEnvironment production_install_environment(UpdateChannel channel,
                                                  support::BlockingPool& pool);

}  // namespace tarnwick::updater
