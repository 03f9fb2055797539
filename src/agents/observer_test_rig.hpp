#pragma once
// Test helper: the programs and platform of an agent observer, faked. The process table
// lists the panes the test adds (a shell and, under it, the pane's program), claude prints
// `listing`, tmux prints the screen set for the captured pane or fails as for a pane it
// cannot find, taking `capture_takes` of the clock's time; every run is recorded. All
// readers share one process-information table, and the observer's clock is a fake one.

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake_process_info.hpp"
#include "src/agents/observer_config.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::agents {

// 2026-01-05T10:20:30Z: when every fake process started.
inline constexpr std::int64_t kFakeStartSeconds = 1767608430;
// A minute later: the fake clock's wall time.
inline constexpr std::int64_t kFakeNowMs = (kFakeStartSeconds + 60) * 1000;

class ObserverRig {
 public:
  ObserverRig()
      : table(std::make_shared<platform::FakeProcessTable>(1)),
        clock(std::make_shared<support::FakeClock>(
            support::WallInstant(std::chrono::milliseconds(kFakeNowMs)), std::chrono::seconds(0))) {
  }

  // A shell `pid` running `command` as its child `pid + 1` (nothing when empty).
  void add_pane(std::uint32_t pid, const std::string& command) {
    ps += fmt::format("{} 1 {} Ss pts/{} -bash\n", pid, pid, pid);
    add_process(pid);
    if (command.empty()) return;
    ps += fmt::format("{} {} {} S+ pts/{} {}\n", pid + 1, pid, pid + 1, pid, command);
    add_process(pid + 1);
  }

  // Sets the process record of `pid`: started a minute ago, one second of CPU time.
  void add_process(std::uint32_t pid, double usage = 0) {
    platform::ProcessRecord record;
    record.pid = pid;
    record.start_time = kFakeStartSeconds;
    record.run_time = 60;
    record.accumulated_cpu_time = 1000;
    record.cpu_usage = usage;
    table->set(record);
  }

  ObserverConfig config(std::size_t capture_limit = 8) {
    using namespace std::chrono_literals;
    exec::CommandRunner run = [this](const std::string& program,
                                     const std::vector<std::string>& args,
                                     std::optional<std::string_view>, std::chrono::nanoseconds) {
      runs.push_back(program == "tmux" ? fmt::format("tmux {} {}", args.at(3), args.at(9))
                                       : program);
      auto ok = [](std::string out) {
        return exec::Bounded{std::move(out), "", {}, 1ms, exec::Exited{0, true}};
      };
      if (program == "claude") return ok(listing);
      clock->advance(capture_takes);
      auto screen = screens.find(args.at(9));
      if (screen == screens.end()) {
        return exec::Bounded{"", "can't find pane: " + args.at(9), {}, 1ms, exec::Exited{1, false}};
      }
      return ok(screen->second);
    };
    ObserverConfig config;
    config.claude_sessions_dir = folder / "claude";
    config.codex_sessions_dir = folder / "codex";
    config.ps = ProcessProbe{[this]() -> std::optional<std::string> {
      runs.push_back("ps");
      if (ps_fails) return std::nullopt;
      return ps;
    }};
    config.agents_cli = AgentsCliProbe{"claude", 1s, run};
    config.screen = ScreenProbe{std::make_shared<const std::string>("tmux"), 1s, run};
    config.capture_limit = capture_limit;
    config.process_info = [table = table] {
      return std::make_unique<platform::FakeProcessInfo>(table);
    };
    config.clock = clock;
    return config;
  }

  support::TestFolder folder;
  std::shared_ptr<platform::FakeProcessTable> table;
  std::shared_ptr<support::FakeClock> clock;
  std::string ps;
  bool ps_fails = false;
  std::string listing = "[]";
  std::map<std::string, std::string> screens;  // by pane target
  // How far the clock moves while tmux captures a pane.
  std::chrono::milliseconds capture_takes{0};
  // "ps" (the process table read), "claude", or "tmux {socket} {pane}"
  std::vector<std::string> runs;
};

}  // namespace tarnwick::agents
