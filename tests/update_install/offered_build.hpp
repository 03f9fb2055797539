#pragma once
// Test support: the offered build 1.4.0 of a signing channel as an archive, and the
// executable of that channel's builds with its three markers.

#include <string>
#include <string_view>

#include "src/updater/build_marker.hpp"
#include "src/updater/fingerprint.hpp"
#include "src/updater/raw_tar.hpp"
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

}  // namespace tarnwick::updater::testing
