#pragma once
// The update driver: the one thread that carries out what the core's update policy
// decides. Each cycle it reports whether the single-flight slot is held, asks the core
// for work, runs a check of the channel or installs the accepted offer, reports back,
// then waits for a minute or the next snapshot. It keeps at most one check result (the
// standing offer) and shares nothing else. Started once at the end of setup on a thread
// of its own, which the process's task list joins at exit: the thread's stop cancels a
// check or download under way and the wait.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/updater/check_result.hpp"
#include "src/updater/install_environment.hpp"
#include "src/updater/update_facility.hpp"
#include "support/clock.hpp"

namespace tarnwick::updater {

// The check's whole request, the head included.
inline constexpr std::chrono::seconds kCheckTimeout{10};
// The longest the driver sleeps between cycles when the core publishes nothing.
inline constexpr std::chrono::seconds kDriverCycle{60};

struct UpdateDriverEnvironment {
  // The channel, the blocking pool and the installation's effects.
  InstallEnvironment install;
  std::function<support::WallInstant()> wall_clock = [] {
    return std::chrono::system_clock::now();
  };
  std::chrono::milliseconds check_timeout = kCheckTimeout;
  std::chrono::steady_clock::duration cycle = kDriverCycle;
  // References each build marker once (the channel library's keep_build_markers); run
  // when the driver starts, so that a channel build keeps all three whole.
  std::function<void()> keep_build_markers;
  // Test seam applied after `configure_client` (a test CA, the loopback server); none in
  // a real run.
  ClientConfigurator client_seams;
};

// The channel's manifest URL, as a new text each time.
std::string endpoint(const UpdateChannel& channel);

// The check's client: redirects are never followed by our HTTPS client, so only the
// connection time-out (5 s) is set here.
platform::HttpsClientSettings configure_client(platform::HttpsClientSettings settings);

// A builder with the key, the one endpoint, the whole-request time-out, proxies off and
// the configurator; "Invalid updater endpoint." when the endpoint is no HTTPS URL.
Verified<UpdaterBuilder> updater_builder(platform::window_shell::AppHandle& app,
                                         const std::string& endpoint, std::string public_key,
                                         const UpdateDriverEnvironment& environment);

// One check: a failure text (one of the fixed texts, or validate_manifest's refusal),
// none for no update, or a check result that passed validate_manifest.
Verified<std::optional<CheckResult>> check(platform::window_shell::AppHandle& app,
                                           const UpdateDriverEnvironment& environment,
                                           std::stop_token stop);

// Runs until the core stops answering polls, the snapshot cell closes or `stop` is
// requested. Sends the core nothing when it ends.
void drive(std::stop_token stop, platform::window_shell::AppHandle& app, core::CoreHandle core,
           std::shared_ptr<const core::SnapshotCell> snapshots,
           UpdateDriverEnvironment environment);

}  // namespace tarnwick::updater
