// The paste buffers an earlier run left, against a runner that plays the tmux server.
#include "src/transports/tmux/left_paste_buffers.hpp"

#include <gtest/gtest.h>

#include "src/transports/tmux/fake_runner.hpp"

namespace tarnwick::transports::tmux {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

TEST(LeftPasteBuffers, OnlyActBuffersOlderThanAnyPasteAreDeleted) {
  struct Case {
    const char* why;
    std::string listing;  // what list-buffers prints
    std::vector<std::string> deleted;
    std::optional<std::int64_t> look_again_at;
  };
  const std::string old = std::to_string(kNow - 61);
  const std::string young = std::to_string(kNow - 10);
  const Case cases[] = {
      {"an act buffer older than any paste", old + "\ttarnwick-port-request-7\n",
       {"tarnwick-port-request-7"}, std::nullopt},
      {"a young act buffer may be a paste in progress: looked at again once it is old enough",
       young + "\ttarnwick-port-request-8\n", {}, kNow + 51},
      {"the user's and other programs' buffers stay, whatever their age",
       old + "\tbuffer0\n" + old + "\ttarnwick-note\n" + old + "\ttarnwick-port-request-\n" +
           old + "\ttarnwick-port-request-9x\n" + old + "\tTARNWICK-PORT-REQUEST-1\n",
       {}, std::nullopt},
      {"a line tmux could not have printed is passed over",
       "tarnwick-port-request-3\n\t\nsoon\ttarnwick-port-request-4\n", {}, std::nullopt},
      {"old and young together", young + "\ttarnwick-port-request-2\n" + old +
                                     "\ttarnwick-port-request-1\n",
       {"tarnwick-port-request-1"}, kNow + 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakeRunner fake;
    fake.on("list-buffers", [&](const auto&) { return exited(0, c.listing); });
    const LeftBuffers left =
        delete_left_paste_buffers(fake.runner(), "tmux", "/tmp/tmux-0/default", kNow,
                                  std::chrono::seconds(1));
    EXPECT_EQ(left.deleted, c.deleted);
    EXPECT_EQ(left.look_again_at_seconds, c.look_again_at);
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
  const LeftBuffers unlisted = delete_left_paste_buffers(refused.runner(), "tmux", "/s", kNow,
                                                         std::chrono::seconds(1));
  EXPECT_EQ(unlisted.unlisted, std::optional<std::string>("exit 1: no server running"));

  FakeRunner stuck;
  stuck.on("list-buffers", [](const auto&) {
    return exited(0, std::to_string(kNow - 100) + "\ttarnwick-port-request-5\n");
  });
  stuck.on("delete-buffer", [](const auto&) { return timed_out(std::chrono::milliseconds(1000)); });
  const LeftBuffers kept =
      delete_left_paste_buffers(stuck.runner(), "tmux", "/s", kNow, std::chrono::seconds(1));
  EXPECT_TRUE(kept.deleted.empty());
  ASSERT_EQ(kept.not_deleted.size(), 1u);
  EXPECT_EQ(kept.not_deleted[0].first, "tarnwick-port-request-5");
}

}  // namespace
}  // namespace tarnwick::transports::tmux
