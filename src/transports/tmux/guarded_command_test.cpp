#include "src/transports/tmux/guarded_command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::transports::tmux {
namespace {

using ::testing::ElementsAre;

TEST(GuardWords, TieTheCommandToTheProbedServerAndALivingPane) {
  EXPECT_EQ(
      guard_words({"paste-buffer", "-p", "-b", "tarnwick-port-request-1", "-t", "%3"},
                  {4242, "%3"}),
      (GuardWords{"#{&&:#{==:#{pid},4242},#{?pane_dead,0,1}}",
                  "paste-buffer -p -b tarnwick-port-request-1 -t %3",
                  "display-message -p 'tarnwick-held-back #{?#{==:#{pid},4242},dead,server}'"}));
  // A guard that asks for nothing holds always; the local form is then the bare command.
  EXPECT_EQ(guard_words({"send-keys", "-t", "%3", "Enter"}, {}).condition, "#{&&:1,1}");
  EXPECT_THAT(guarded_command({"send-keys", "-t", "%3", "Enter"}, {}),
              ElementsAre("send-keys", "-t", "%3", "Enter"));
  EXPECT_THAT(
      guarded_command({"load-buffer", "-b", "tarnwick-x", "-"}, {7, ""}),
      ElementsAre("if-shell", "-F", "#{&&:#{==:#{pid},7},1}", "load-buffer -b tarnwick-x -",
                  "display-message -p 'tarnwick-held-back #{?#{==:#{pid},7},dead,server}'"));
}

TEST(HeldBackReason, ReadsTheLineTheGuardPrinted) {
  const std::string dead = "the pane's program has exited, so nothing was pasted into it";
  const std::string server =
      "another tmux server now answers on that socket, so nothing was sent to it";
  struct Case {
    const char* output;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"tarnwick-held-back server\n", server},
      {"tarnwick-held-back dead\n", dead},
      // After lines of others (a host's greeting), at the start of a line.
      {"Welcome\ntarnwick-held-back dead\n", dead},
      {"\ntarnwick-held-back dead", dead},
      // Only its own line counts: "dead" further on says nothing.
      {"tarnwick-held-back server\nthe pane is dead\n", server},
      // Not at the start of a line, or not there at all: nothing was held back.
      {"a pane showing tarnwick-held-back dead\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(held_back_reason(c.output), c.reason) << c.output;
}

}  // namespace
}  // namespace tarnwick::transports::tmux
