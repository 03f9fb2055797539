// The watchdog over two stand-in lane threads that end when the test lets them.

#include "src/shell/drivers/watch_injection_adapter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;

// A lane's thread: it ends once the test lets it, and tells the test it has.
struct StandInLane {
  std::promise<void> let_end;
  std::latch ended{1};
  std::jthread thread{[this, until = let_end.get_future()] {
    until.wait();
    ended.count_down();
  }};
};

// The lines the watchdog wrote, as it wrote them.
class WrittenLines {
 public:
  void write(std::string_view line) {
    {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    }
    written_.notify_all();
  }
  // The lines once there are `count` of them (or all there are after a long wait).
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    written_.wait_for(lock, 30s, [&] { return lines_.size() >= count; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable written_;
  std::vector<std::string> lines_;
};

TEST(WatchInjectionAdapter, WritesTheProbeLineFirstWhicheverLaneEndsFirst) {
  struct Case {
    core::Transport adapter;
    bool act_ends_first;
    const char* probe_line;
    const char* act_line;
  };
  const Case cases[] = {
      // The probe lane ends first: its line alone, the act line once that lane ends too.
      {core::Transport::Tmux, false,
       "tarnwick: the tmux probe adapter has stopped; drop validation will fail on its "
       "deadline from here",
       "tarnwick: the tmux act adapter has stopped; pasting is unavailable in this process"},
      // The act lane ends first: nothing until the probe lane ends, then both in order.
      {core::Transport::SshTmux, true,
       "tarnwick: the SSH tmux probe adapter has stopped; drop validation will fail on its "
       "deadline from here",
       "tarnwick: the SSH tmux act adapter has stopped; pasting is unavailable in this process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(core::display_name(c.adapter));
    StandInLane probe;
    StandInLane act;
    WrittenLines lines;
    std::jthread watchdog([&] {
      watch_injection_adapter(c.adapter, std::move(probe.thread), std::move(act.thread),
                              [&](std::string_view line) { lines.write(line); });
    });
    StandInLane& first = c.act_ends_first ? act : probe;
    StandInLane& second = c.act_ends_first ? probe : act;
    first.let_end.set_value();
    first.ended.wait();
    if (!c.act_ends_first) {
      EXPECT_EQ(lines.wait_for(1), std::vector<std::string>{c.probe_line});
    }
    second.let_end.set_value();
    watchdog.join();
    EXPECT_EQ(lines.wait_for(2), (std::vector<std::string>{c.probe_line, c.act_line}));
  }
}

}  // namespace
}  // namespace tarnwick::shell
