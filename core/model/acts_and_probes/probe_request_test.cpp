#include "core/model/acts_and_probes/probe_request.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;

TEST(ProbeBudget, EachTransportHasItsOwn) {
  struct Case {
    Transport transport;
    std::chrono::nanoseconds budget;
  };
  const Case cases[] = {
    {Transport::Iterm2, 140ms},
    {Transport::AppleTerminal, 140ms},
    {Transport::SshTmux, 5s},
  // A tmux client takes longer to start on a busy Linux machine than on macOS.
#if defined(__APPLE__)
    {Transport::Tmux, 100ms},
#else
    {Transport::Tmux, 400ms},
#endif
    {Transport::Ghostty, 100ms},
    {Transport::Cmux, 100ms},
    {Transport::DetectOnly, 100ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probe_budget(c.transport), c.budget) << static_cast<int>(c.transport);
  }
}

}  // namespace
}  // namespace tarnwick::core
