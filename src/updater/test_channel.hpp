#pragma once
// Test helper: the update channel the tests use in place of a build's own, with a
// throwaway public key (its secret half was never kept).

#include "src/updater/update_channel.hpp"

namespace tarnwick::updater {

inline UpdateChannel test_channel() {
  return UpdateChannel{"updates.tarnwick.test", TARNWICK_TEST_CHANNEL_KEY, "TESTTEAM01"};
}

}  // namespace tarnwick::updater
