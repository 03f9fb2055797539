/*
 * Carries out the steps of one update installation, leaving their order to the caller. Work on the
 * archive and the bundle is submitted to the environment's pool and waited for, so those calls
 * block the calling thread. The app, core and environment are held by reference and must outlive
 * this object.
 */
#include "src/updater/native_install.hpp"

#include <system_error>

#include "src/capture/capture_session.hpp"
#include "src/updater/bounded_download.hpp"

namespace tarnwick::updater {

NativeInstall::NativeInstall(CheckResult update, const PreparedInstall& prepared,
                             platform::window_shell::AppHandle& app, const core::CoreHandle& core,
                             std::uint64_t generation, const InstallEnvironment& environment)
    : update_(std::move(update)),
      app_dir_(prepared.app_dir),
      recovery_url_(prepared.recovery_url),
      app_(app),
      core_(core),
      generation_(generation),
      environment_(environment) {}

Verified<std::string> NativeInstall::download() {
  auto client = platform::make_https_client(environment_.download_client);
  if (!client) return rejected("Cannot prepare updater download.");
  // The manifest's size is handed to the download, so a manifest without one is refused before any
  // transfer begins.
  const std::optional<std::uint64_t> size = manifest_archive_size(update_.manifest);
  if (!size) return rejected("Missing updater size.");
  return bounded_download(**client, update_.archive_url.serialisation, *size, update_.signature,
                          environment_.channel.public_key, environment_.stop);
}

std::optional<Verified<Identity>> NativeInstall::inspect(ArchiveBytes archive) {
  // The job captures copies rather than `this`. In the result, the outer optional comes from
  // `wait`, the inner refusal from the inspection.
  return environment_.pool
      ->submit([archive, inspect = environment_.inspect_archive] { return inspect(*archive); })
      .wait();
}

Verified<SlotHold> NativeInstall::reserve() {
  auto* session = app_.try_state<std::shared_ptr<capture::CaptureSession>>();
  // With no capture session there is no slot to take, and the empty hold still counts as success.
  if (session == nullptr || !*session) return SlotHold{};
  auto guard = (*session)->in_flight->begin();
  if (!guard) return rejected("A capture or adoption is active. Try the update later.");
  // The guard carries no core handle: freeing the slot tells the core nothing.
  return SlotHold(std::make_shared<capture::InFlightGuard>(std::move(*guard)));
}

bool NativeInstall::commit() {
  // The bound runs from this call, on a clock that changes to the system time don't move.
  return core_.updater_commit_until(generation_,
                                    std::chrono::steady_clock::now() + environment_.commit_bound);
}

std::optional<bool> NativeInstall::replace(ArchiveBytes archive) {
  return environment_.pool
      ->submit([archive, app_dir = app_dir_, replace_bundle = environment_.replace_bundle] {
        return replace_bundle(*archive, app_dir);
      })
      .wait();
}

std::optional<Verified<Identity>> NativeInstall::installed() {
  return environment_.pool
      ->submit(
          [app_dir = app_dir_, inspect = environment_.inspect_app] { return inspect(app_dir); })
      .wait();
}

void NativeInstall::restart() {
  environment_.restart(app_, app_dir_ / "Contents" / "MacOS" / "tarnwick");
}

void NativeInstall::release(const std::string& failure) {
  std::error_code error;
  // The error code keeps a failed lookup from throwing; it then reads as "absent". The answer only
  // shapes the message.
  const bool present = std::filesystem::is_directory(app_dir_, error);  // follows links
  core_.updater_release(generation_, failure + " App directory " +
                                         (present ? "present" : "absent") + ". Reinstall " +
                                         recovery_url_ + ". No recovery was attempted.");
}

}  // namespace tarnwick::updater
