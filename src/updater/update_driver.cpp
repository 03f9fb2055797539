/*
 * Runs one loop on the calling thread that polls the core for work and carries it out. A check
 * builds a new updater, fetches and validates the manifest and reports the outcome; an
 * installation hands the stored check result to the installer. The generation number joins the
 * two: a result is stored under the generation of the check that found it and is used only for
 * work with the same number. Between cycles the loop sleeps on the snapshot cell.
 */
#include "src/updater/update_driver.hpp"

#include <utility>
#include <variant>

#include "src/capture/capture_session.hpp"
#include "src/updater/install.hpp"
#include "src/updater/validate_manifest.hpp"

namespace tarnwick::updater {
namespace {

namespace policy = core::updater;

constexpr const char* kCannotPrepare = "Cannot prepare updater check.";
constexpr const char* kCheckFailed = "Update check failed; capture and Drop remain available.";
constexpr const char* kOfferExpired = "Updater offer expired.";

// The generation stays with the result so that drive can tell whether install work refers to this
// check or to another one.
struct CachedOffer {
  std::uint64_t generation;
  CheckResult check;
};

// Reports the outcome of the check of `generation` and keeps the offer it produced.
void report_check(const core::CoreHandle& core, std::uint64_t generation,
                  Verified<std::optional<CheckResult>> outcome, std::optional<CachedOffer>& offer) {
  // Failure and no update both clear an earlier offer, so install work that arrives afterwards
  // finds nothing and is released as expired.
  if (!outcome) {
    offer.reset();
    core.updater_report(generation, policy::Failed{std::move(outcome).error()});
  } else if (!outcome->has_value()) {
    offer.reset();
    core.updater_report(generation, policy::UpToDate{});
  } else {
    // The version is copied out first because the next line moves the whole check result into the
    // offer.
    std::string version = (*outcome)->offered_version;
    offer = CachedOffer{generation, std::move(**outcome)};
    core.updater_report(generation, policy::Available{std::move(version)});
  }
}

}  // namespace

std::string endpoint(const UpdateChannel& channel) { return channel.endpoint(); }

platform::HttpsClientSettings configure_client(platform::HttpsClientSettings settings) {
  settings.connect_timeout = std::chrono::seconds(5);
  return settings;
}

Verified<UpdaterBuilder> updater_builder(platform::window_shell::AppHandle& app,
                                         const std::string& endpoint, std::string public_key,
                                         const UpdateDriverEnvironment& environment) {
  UpdaterBuilder builder(app.package_info().version);
  builder.public_key(std::move(public_key));
  if (!builder.endpoints({endpoint})) return rejected("Invalid updater endpoint.");
  builder.timeout(environment.check_timeout).no_proxy();
  builder.client_configurator(
      [seams = environment.client_seams](platform::HttpsClientSettings settings) {
        // The connection time-out is set before the seams run, so a seam sees it and can replace
        // it. The seams are captured by value, so the configurator does not depend on the
        // environment's lifetime.
        settings = configure_client(std::move(settings));
        return seams ? seams(std::move(settings)) : settings;
      });
  return builder;
}

Verified<std::optional<CheckResult>> check(platform::window_shell::AppHandle& app,
                                           const UpdateDriverEnvironment& environment,
                                           std::stop_token stop) {
  const UpdateChannel& channel = environment.install.channel;
  auto builder = updater_builder(app, endpoint(channel), channel.public_key, environment);
  if (!builder) return rejected(builder.error());
  auto updater = builder->build();
  if (!updater) return rejected(kCannotPrepare);
  // The facility's own error stays here: the user sees one fixed text for any failure.
  auto found = updater->check(std::move(stop));
  if (!found) return rejected(kCheckFailed);
  if (found->has_value()) {
    // No update carries no manifest, so there is nothing to validate. A refusal here keeps its own
    // text, unlike the facility's errors above.
    if (auto valid = validate_manifest(**found, channel); !valid) return rejected(valid.error());
  }
  return found;
}

void drive(std::stop_token stop, platform::window_shell::AppHandle& app, core::CoreHandle core,
           std::shared_ptr<const core::SnapshotCell> snapshots,
           UpdateDriverEnvironment environment) {
  if (environment.keep_build_markers) environment.keep_build_markers();
  // The installer is given only environment.install, so the thread's stop token has to be in it
  // before the first installation.
  environment.install.stop = stop;
  std::optional<CachedOffer> offer;
  // Read before the first poll, so a snapshot published during a poll or a long check counts as a
  // change and ends the next wait early.
  std::uint64_t seen = snapshots->read().version;
  while (!stop.stop_requested()) {
    if (auto* session = app.try_state<std::shared_ptr<capture::CaptureSession>>();
        session != nullptr && *session != nullptr) {
      (*session)->in_flight->report_update_activity(core);
    }
    const auto answer = core.updater_poll(environment.wall_clock());
    if (!answer) return;  // the core stopped, or is committed to an update
    if (const std::optional<policy::Work>& work = *answer;
        work && work->kind == policy::Work::Kind::Check) {
      report_check(core, work->generation, check(app, environment, stop), offer);
    } else if (work) {
      // The slot is emptied before the generation is compared, so an offer is used at most once
      // and a mismatch discards it too. Another installation then needs a new check.
      std::optional<CachedOffer> taken = std::exchange(offer, std::nullopt);
      if (!taken || taken->generation != work->generation) {
        core.updater_release(work->generation, kOfferExpired);
      } else {
        // The installer releases the core itself on every failure; success restarts.
        (void)install(std::move(taken->check), app, core, work->generation, environment.install);
      }
    }
    // One wait serves both wake-ups: a publication since the last look, or the minute.
    const auto change =
        snapshots->wait_change(seen, std::chrono::steady_clock::now() + environment.cycle, stop);
    // A new snapshot moves the mark forward; a passed deadline leaves it and starts the next
    // cycle. Any other end of the wait ends the thread.
    if (const auto* fresh = std::get_if<core::SnapshotCell::Versioned>(&change)) {
      seen = fresh->version;
    } else if (std::get<support::WaitEnd>(change) != support::WaitEnd::Deadline) {
      return;
    }
  }
}

}  // namespace tarnwick::updater
