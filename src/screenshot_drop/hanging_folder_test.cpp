// Drop Latest Screenshot with the pictures folder on a mount that stopped answering: a
// FUSE mount whose server never reads its requests, so that every look into the folder
// waits in the kernel, as on a network share whose server is gone. Mounting needs root:
// elsewhere the test is skipped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "src/screenshot_discovery/pictures_folder_source.hpp"
#include "src/screenshot_drop/bounded_discovery.hpp"
#include "src/screenshot_drop/drop_harness.hpp"
#include "tests/fuse/unanswered_mount.hpp"

namespace tarnwick::screenshot_drop {
namespace {

using namespace std::chrono_literals;
using tarnwick::testing::UnansweredMount;
using testing::DropHarness;
using testing::messages_of;

TEST(HangingPicturesFolder, TheUserIsToldWithinTheDeadlineAndLaterPressesAreAnsweredAtOnce) {
  DropHarness h;
  const std::filesystem::path pictures = h.home.path() / "Pictures";
  std::filesystem::create_directories(pictures);
  UnansweredMount mount(pictures);
  if (!mount.mounted()) GTEST_SKIP() << "no FUSE mount can be made here: " << mount.refusal();
  auto source = std::make_shared<screenshot_discovery::PicturesFolderSource>(
      screenshot_discovery::DiscoveryEnvironment{h.home.path().string(), std::nullopt});

  auto first = std::async(std::launch::async, [&] { return h.run(source); });
  if (first.wait_for(10s) != std::future_status::ready) {
    mount.release();
    first.wait();
    FAIL() << "the run waited on the folder past its deadline";
  }
  EXPECT_THAT(first.get(), ::testing::StartsWith("tarnwick: screenshot discovery gave no answer"));
  for (int press = 0; press < 3; ++press) {
    EXPECT_EQ(h.run(source),
              "tarnwick: screenshot discovery was not started: an earlier search of the pictures "
              "folder has not ended\n");
  }
  EXPECT_EQ(messages_of(h.relay.toasts()),
            std::vector<std::string>(4, "Tarnwick could not search for recent screenshots."));
}

}  // namespace
}  // namespace tarnwick::screenshot_drop
