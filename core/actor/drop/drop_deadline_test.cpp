// The Drop's deadlines against the budgets of the steps they cover: the Drop's span is
// its three probes, the paste and Enter, each with its hand-over, for every transport a
// Drop can go to; the focus spans hold every transport's focus with its hand-over.
#include "core/actor/drop/drop_deadline.hpp"

#include <gtest/gtest.h>

#include "core/actor/browse/browse_jump.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;

TEST(DropDeadline, TheDropsSpanIsTheSumOfItsStepsBudgets) {
  struct Case {
    Transport transport;
    std::chrono::nanoseconds span;
  };
  const Case cases[] = {
  // Probes of 400 ms on Linux (100 ms on macOS), paste and Enter of 1.2 s each, and half
  // a second of hand-over for each of the five steps.
#if defined(__APPLE__)
    {Transport::Tmux, 4900ms},
#else
    {Transport::Tmux, 6100ms},
#endif
    // Probes of 140 ms, a paste of 1.2 s and an Enter of 180 ms.
    {Transport::Iterm2, 4300ms},
    // Probes of 100 ms, acts of 2 s with Ghostty's re-read.
    {Transport::Ghostty, 6800ms},
    {Transport::Cmux, 5800ms},
    // Probes, paste and Enter of 5 s each over SSH.
    {Transport::SshTmux, 27500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json_name(c.transport));
    EXPECT_EQ(drop_deadline_span(c.transport), c.span);
    EXPECT_EQ(drop_deadline_span(c.transport),
              kDropProbes * (probe_budget(c.transport) + kStepHandOver) +
                  act_budget(c.transport, TransportActKind::Paste) + kStepHandOver +
                  act_budget(c.transport, TransportActKind::Enter) + kStepHandOver);
  }
}

TEST(DropDeadline, EveryFocusFitsItsSpan) {
  for (std::size_t i = 0; i < kTransportCount; ++i) {
    const auto transport = static_cast<Transport>(i);
    SCOPED_TRACE(json_name(transport));
    EXPECT_LE(act_budget(transport, TransportActKind::Focus) + kStepHandOver, kFocusSpan);
    EXPECT_LE(act_budget(transport, TransportActKind::Focus) + kStepHandOver,
              focus_span_for(transport));
  }
}

}  // namespace
}  // namespace tarnwick::core
