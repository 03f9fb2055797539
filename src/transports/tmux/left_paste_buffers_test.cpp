// The paste buffers runs left, against a runner that plays the tmux server.
#include "src/transports/tmux/left_paste_buffers.hpp"

#include <gtest/gtest.h>

#include <set>

#include "src/transports/tmux/act_buffer_name.hpp"
#include "src/transports/tmux/fake_runner.hpp"

namespace tarnwick::transports::tmux {
namespace {

// This run, a run that was killed, and one on another data folder that still runs.
constexpr platform::ProcessStart kOwn{4711, 900};
constexpr platform::ProcessStart kEnded{4712, 800};
constexpr platform::ProcessStart kRunning{4713, 850};

const RunStillRuns kRuns = [](const platform::ProcessStart& run) {
  return run == kOwn || run == kRunning;
};

TEST(LeftPasteBuffers, OnlyBuffersOfRunsThatNoLongerRunAreDeleted) {
  struct Case {
    const char* why;
    std::string listing;  // what list-buffers prints
    std::vector<std::string> deleted;
  };
  const std::string ended = act_buffer_name(kEnded, 7);
  const std::string running = act_buffer_name(kRunning, 7);
  const std::string own = act_buffer_name(kOwn, 7);
  const Case cases[] = {
      {"a buffer of a run that was killed mid-paste", ended + "\n", {ended}},
      // The same act number as the killed run's: a paste in progress of a run on another
      // data folder, which its run deletes.
      {"a buffer of another run that still runs", running + "\n" + ended + "\n", {ended}},
      // This run's own pastes delete their buffers themselves.
      {"this run's buffer", own + "\n", {}},
      {"the user's and other programs' buffers stay",
       "buffer0\ntarnwick-note\ntarnwick-port-request-7\n" + act_buffer_name(kEnded, 7) + "x\n",
       {}},
      {"an empty line is no buffer", "\n\n" + ended, {ended}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakeRunner fake;
    fake.on("list-buffers", [&](const auto&) { return exited(0, c.listing); });
    const LeftBuffers left = delete_left_paste_buffers(fake.runner(), "tmux", "/tmp/tmux-0/default",
                                                       kOwn, kRuns, std::chrono::seconds(1));
    EXPECT_EQ(left.deleted, c.deleted);
    std::vector<std::string> asked;
    for (const auto& call : fake.calls()) {
      if (FakeRunner::command_of(call.program, call.args) == "delete-buffer") {
        asked.push_back(call.args.back());
      }
    }
    EXPECT_EQ(asked, c.deleted);
  }
}

TEST(LeftPasteBuffers, ARefusedListingOrDeletionIsReported) {
  FakeRunner refused;
  refused.on("list-buffers", [](const auto&) { return exited(1, "", "no server running\n"); });
  const LeftBuffers unlisted = delete_left_paste_buffers(refused.runner(), "tmux", "/s", kOwn,
                                                         kRuns, std::chrono::seconds(1));
  EXPECT_EQ(unlisted.unlisted, std::optional<std::string>("exit 1: no server running"));

  const std::string ended = act_buffer_name(kEnded, 5);
  FakeRunner stuck;
  stuck.on("list-buffers", [&](const auto&) { return exited(0, ended + "\n"); });
  stuck.on("delete-buffer", [](const auto&) { return timed_out(std::chrono::milliseconds(1000)); });
  const LeftBuffers kept =
      delete_left_paste_buffers(stuck.runner(), "tmux", "/s", kOwn, kRuns, std::chrono::seconds(1));
  EXPECT_TRUE(kept.deleted.empty());
  ASSERT_EQ(kept.not_deleted.size(), 1u);
  EXPECT_EQ(kept.not_deleted[0].first, ended);
}

}  // namespace
}  // namespace tarnwick::transports::tmux
