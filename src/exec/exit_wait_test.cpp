// The wait for a program's exit against a stand-in program whose exit and cancel flag
// the test sets slice by slice.
#include "src/exec/exit_wait.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick::exec {
namespace {

using namespace std::chrono_literals;

// A program that exits (status 7) when the test says so; `during_slice` runs in place
// of each sleep of the wait.
class ScriptedExit final : public ExitSource {
 public:
  std::optional<WaitResult> reap_if_exited() override {
    ++looks;
    if (!exited) return std::nullopt;
    return WaitResult{WaitResult::Kind::Exited, 7};
  }
  void await_exit(std::chrono::nanoseconds) override {
    ++slices;
    if (during_slice) during_slice(*this);
  }

  bool exited = false;
  int looks = 0;
  int slices = 0;
  std::function<void(ScriptedExit&)> during_slice;
};

TEST(ExitWait, ReadsTheExitBeforeTheCancelFlag) {
  struct Case {
    const char* why;
    bool flag_at_start;
    bool exits_in_first_slice;
    bool flag_in_first_slice;
    WaitResult::Kind expected;
  };
  const Case cases[] = {
      // Teardown raised the flag in the slice in which the program ended: the program's
      // own outcome stands.
      {"exit and flag in the same slice", false, true, true, WaitResult::Kind::Exited},
      {"exit alone", false, true, false, WaitResult::Kind::Exited},
      // The flag ends the wait after the slice in which it was raised.
      {"flag alone", false, false, true, WaitResult::Kind::NoExit},
      // A flag already set when the wait begins stops it without a look at the program.
      {"flag set before the wait", true, false, false, WaitResult::Kind::NoExit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::atomic<bool> cancel{c.flag_at_start};
    ScriptedExit program;
    program.during_slice = [&](ScriptedExit& self) {
      if (c.exits_in_first_slice) self.exited = true;
      if (c.flag_in_first_slice) cancel.store(true, std::memory_order_release);
      if (!c.exits_in_first_slice && !c.flag_in_first_slice) FAIL() << "a second slice";
    };
    WaitResult waited = wait_or_cancel(program, 10s, &cancel);
    EXPECT_EQ(waited.kind, c.expected);
    if (c.expected == WaitResult::Kind::Exited) {
      EXPECT_EQ(waited.status, 7);
    }
    if (c.flag_at_start) {
      EXPECT_EQ(program.looks, 0);
    }
  }
}

TEST(ExitWait, ZeroTimeOutStillSeesAnExitThatHappenedAlready) {
  ScriptedExit done;
  done.exited = true;
  EXPECT_EQ(wait_or_cancel(done, 0ns, nullptr).kind, WaitResult::Kind::Exited);

  ScriptedExit running;
  EXPECT_EQ(wait_or_cancel(running, 0ns, nullptr).kind, WaitResult::Kind::NoExit);
  EXPECT_EQ(running.slices, 0);
}

}  // namespace
}  // namespace tarnwick::exec
