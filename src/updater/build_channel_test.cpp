// The build markers as they stand in executables that reference them only through the
// update driver, as the application does: one built with the test channel holds each
// marker whole, and the markers read back; one built without a channel holds none.
#include <gtest/gtest.h>

#include "src/updater/build_marker.hpp"
#include "src/updater/fingerprint.hpp"
#include "src/updater/test_channel.hpp"
#include "support/read_regular_file.hpp"

namespace tarnwick::updater {
namespace {

using namespace std::string_literals;

constexpr std::size_t kProbeLimit = 64 * 1024 * 1024;

std::string probe_bytes(const char* path) {
  auto bytes = support::read_regular_file(path, kProbeLimit);
  EXPECT_TRUE(bytes.has_value()) << path;
  return bytes.value_or("");
}

struct MarkerExpectation {
  const char* name;
  std::string value;
};

TEST(BuildChannel, TheTestChannelProgramCarriesEachMarkerWhole) {
  const auto key_id = fingerprint(test_channel().public_key);
  ASSERT_TRUE(key_id.has_value()) << key_id.error();
  const std::string bytes = probe_bytes(TARNWICK_TEST_CHANNEL_PROBE);
  const MarkerExpectation markers[] = {
      {"UPDATE_CHANNEL", "public"},
      {"UPDATE_ENDPOINT", "https://updates.tarnwick.test/beta/public/channel.json"},
      {"UPDATER_KEY_ID", *key_id},
  };
  for (const auto& m : markers) {
    const std::string whole = marker_prefix(m.name) + m.value + "\0"s;
    EXPECT_NE(bytes.find(whole), std::string::npos) << m.name;
    EXPECT_EQ(marker(bytes, marker_prefix(m.name)), m.value) << m.name;
  }
}

TEST(BuildChannel, AProgramWithoutAChannelCarriesNoMarker) {
  const std::string bytes = probe_bytes(TARNWICK_NO_CHANNEL_PROBE);
  for (const char* name : {"UPDATE_CHANNEL", "UPDATE_ENDPOINT", "UPDATER_KEY_ID"}) {
    EXPECT_EQ(marker(bytes, marker_prefix(name)), rejected("Missing or conflicting build markers."))
        << name;
  }
}

}  // namespace
}  // namespace tarnwick::updater
