#pragma once
// Test support: the offered build 1.4.0 of a signing channel as an archive, the
// executable of that channel's builds with its three markers, the running build 1.0.0
// installed in a folder, and an installation that takes the offer from a loopback server.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "src/updater/build_marker.hpp"
#include "src/updater/fingerprint.hpp"
#include "src/updater/inspect_app.hpp"
#include "src/updater/inspect_archive.hpp"
#include "src/updater/install_environment.hpp"
#include "src/updater/raw_tar.hpp"
#include "src/updater/replace_bundle.hpp"
#include "src/updater/test_bundle.hpp"
#include "tests/update_install/update_offer.hpp"

namespace tarnwick::updater::testing {

// An executable of this channel's builds: its markers name the channel "public", the
// test endpoint and the signing key's id.
inline std::string channel_executable(const SigningChannel& signer, std::string_view code) {
  std::string bytes(code);
  auto add = [&](std::string_view name, const std::string& value) {
    bytes += '\0' + marker_prefix(name) + value + '\0';
  };
  add("UPDATE_CHANNEL", "public");
  add("UPDATE_ENDPOINT", signer.channel.endpoint());
  add("UPDATER_KEY_ID", *fingerprint(signer.channel.public_key));
  return bytes;
}

// The offered build 1.4.0 as a signed archive holding "Tarnwick.app".
inline std::string offered_archive(const SigningChannel& signer) {
  return RawTar()
      .directory("Tarnwick.app/")
      .directory("Tarnwick.app/Contents/")
      .directory("Tarnwick.app/Contents/MacOS/")
      .file("Tarnwick.app/Contents/Info.plist", info_plist_xml(good_info_keys("1.4.0")))
      .file("Tarnwick.app/Contents/MacOS/tarnwick", channel_executable(signer, "new code"), 0755)
      .end()
      .gzip();
}

// Puts this channel's running build 1.0.0 at `app_dir`, the installed "Tarnwick.app".
inline void install_running_build(const std::filesystem::path& app_dir,
                                  const SigningChannel& signer) {
  std::filesystem::create_directories(app_dir / "Contents/MacOS");
  std::ofstream(app_dir / "Contents/Info.plist") << info_plist_xml(good_info_keys("1.0.0"));
  std::ofstream(app_dir / "Contents/MacOS/tarnwick") << channel_executable(signer, "old code");
}

// An installation of the build at `app_dir` that downloads through the loopback server's
// client settings, inspects with the fake signing tools made in `tools` and replaces the
// bundle for real. The restart is left to the test.
inline InstallEnvironment loopback_installation(const SigningChannel& signer,
                                                support::BlockingPool& pool,
                                                const std::filesystem::path& app_dir,
                                                const std::filesystem::path& tools,
                                                const platform::HttpsClientSettings& loopback) {
  InstallEnvironment install;
  install.channel = signer.channel;
  install.pool = &pool;
  install.executable_path = [app_dir] { return (app_dir / "Contents/MacOS/tarnwick").string(); };
  install.download_client.ca_file = loopback.ca_file;
  install.download_client.loopback = loopback.loopback;
  const AppInspection inspection = fake_inspection(tools);
  install.inspect_archive = [inspection](std::string_view bytes) {
    return inspect_archive(bytes, inspection);
  };
  install.inspect_app = [inspection](const std::filesystem::path& bundle) {
    return inspect_app(bundle, inspection);
  };
  install.replace_bundle = replace_bundle;
  return install;
}

}  // namespace tarnwick::updater::testing
