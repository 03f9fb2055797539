// A whole local Attach & Send Drop through the assembled back end (core actor, storage
// worker, router, tmux scan and injection lanes, agent observation), timed from the
// choice of target until the core reports Enter performed (the choice made through the
// handle, and made as the page makes it, through the select_drop_target command), against
// two baselines run in the same process: the raw tmux commands that deliver the same text to the
// same pane (set-buffer, paste-buffer, send-keys), and every program the back end ran during one
// recorded Drop, run back to back. The second ratio is what the core and the lanes add
// beyond the processes they must run.
//
// The pane runs a fake Claude Code that echoes its input, with a session file saying it
// is idle, so the scan lists it as Claude Code, ready, and no Drop pauses. Focus after
// the Drop is off, so the Drop settles on the Enter report itself.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "src/exec/command_runner.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace {

using namespace tarnwick;
using core::DropStage;
using whole_drop::WholeDropHarness;

// A temporary folder, removed with what it holds.
struct Folder {
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = std::filesystem::canonical(pattern);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// One tmux server running the idle fake Claude Code with a client attached, and the
// back end that lists it.
struct Rig {
  Folder folder;
  WholeDropHarness harness{folder.path};
  std::string socket;
  std::string pane;
  core::SessionKey key;
  std::string text;  // what a Drop types: the built-in prompt around a capture's path
  std::vector<whole_drop::RecordedCommand> one_drop;  // what the back end ran for one Drop

  support::Result<void, std::string> set_up() {
    const std::string claude = testing::install_fake_agent(
        folder.path / "bin", "claude", {.stdout = "\x1b[1m❯\x1b[0m \n", .echo = true});
    TW_ASSIGN_OR_RETURN(socket, harness.start_discovered_server("bench", {claude}));
    if (!harness.attach_client(socket)) return support::unexpected(std::string("no client"));
    pane = whole_drop::main_pane(socket);
    auto pid = testing::wait_for_fake_agent(claude, std::chrono::seconds(10));
    const std::string label(support::trim_white_space(
        whole_drop::tmux(socket, {"display-message", "-p", "-t", pane,
                                  "#{session_name}:#{window_id}.#{pane_id}"})
            .stdout));
    if (!pid || !harness.agent_home().write_claude_session(*pid, "idle", label)) {
      return support::unexpected(std::string("no session file for the fake claude"));
    }
    core::Settings settings;
    settings.attach_and_send_enabled = true;
    settings.focus_after_attach = false;
    TW_RETURN_IF_ERROR(harness.start(settings));
    auto listed = harness.wait_for([&](const core::AppSnapshot& s) {
      for (const auto& row : s.sessions) {
        if (row.key.id == "tmux:bench:" + pane && row.agent == core::AgentKind::ClaudeCode &&
            row.status == core::AgentStatus::Ready) {
          key = row.key;
          return true;
        }
      }
      return false;
    });
    if (!listed) {
      return support::unexpected(
          std::string("the scan never listed the pane as Claude Code, ready"));
    }
    TW_ASSIGN_OR_RETURN(auto capture, harness.add_capture());
    text = whole_drop::built_in_prompt(capture.path.string());
    return {};
  }

  // The fake echoes each submitted line; clear-history keeps the screen from filling.
  void clear() const {
    whole_drop::tmux(socket, {"send-keys", "-t", pane, "-R"});
    whole_drop::tmux(socket, {"clear-history", "-t", pane});
  }
};

Rig* rig = nullptr;

// The snapshot once the Drop `id` failed, settled or asks to be confirmed.
std::optional<core::AppSnapshot> at_rest(const WholeDropHarness& harness, const std::string& id) {
  return harness.wait_for([&](const core::AppSnapshot& s) {
    if (!s.active_drop || s.active_drop->drop_id != id) return true;
    return s.active_drop->stage == DropStage::Failed || s.active_drop->confirmation.has_value();
  });
}

// Why a Drop did not settle delivered, from what `at_rest` found.
std::string undelivered(bool chosen, const std::optional<core::AppSnapshot>& rest) {
  if (!chosen) return "the core refused the target";
  if (!rest) return "the Drop did not settle in time";
  const core::ActiveDrop& drop = *rest->active_drop;
  if (drop.confirmation) return "the Drop paused for a confirmation";
  if (drop.failure && drop.failure->blocked) return drop.failure->blocked->reason;
  return "the Drop failed";
}

// How a benchmark chooses the Drop's target; true when the choice was taken.
using Choose = std::function<bool(WholeDropHarness&, const whole_drop::StartedDrop&)>;

// One Attach & Send Drop per iteration, timed from the choice until it settles.
void time_drops(benchmark::State& state, const Choose& choose) {
  WholeDropHarness& harness = rig->harness;
  std::int64_t delivered = 0;
  // Why the first Drop that was not delivered ended as it did; empty while all were.
  std::string why_not;
  for (auto _ : state) {
    state.PauseTiming();
    rig->clear();
    auto drop = harness.begin_drop();
    if (!drop) {
      state.SkipWithError(drop.error().c_str());
      break;
    }
    // The programs of the first Drop delivered are kept for the same-calls baseline.
    const bool recording = rig->one_drop.empty();
    if (recording) harness.commands().start();
    state.ResumeTiming();
    const bool chosen = choose(harness, *drop);
    auto rest = chosen ? at_rest(harness, drop->drop_id) : std::nullopt;
    state.PauseTiming();
    auto commands =
        recording ? harness.commands().stop() : std::vector<whole_drop::RecordedCommand>{};
    if (rest && !rest->active_drop) {
      ++delivered;
      if (recording) rig->one_drop = std::move(commands);
    } else {
      if (why_not.empty()) why_not = undelivered(chosen, rest);
      // Refused, paused or stuck: leave the next iteration a free slot.
      harness.handle().cancel_drop_if(drop->drop_id, harness.clock()->now());
    }
    state.ResumeTiming();
  }
  state.counters["delivered"] = delivered;
  state.SetLabel("Attach & Send to an idle Claude Code, no pause");
  // A time that includes Drops which never pressed Enter measures something else.
  if (!why_not.empty()) {
    const std::string error =
        fmt::format("{} of {} Drops not delivered; the first: {}", state.iterations() - delivered,
                    state.iterations(), why_not);
    state.SkipWithError(error.c_str());
  }
}

void BM_DropChoiceToEnter(benchmark::State& state) {
  time_drops(state, [](WholeDropHarness& harness, const whole_drop::StartedDrop& drop) {
    return harness
        .choose_target(core::DropIntent::AttachAndSend, rig->key,
                       whole_drop::context_for(drop.capture_path))
        .has_value();
  });
}

// The same Drop chosen as the HUD page chooses it: the command resolves the image in the
// capture store and prepares the designation before the core is asked.
void BM_DispatchedChoiceToEnter(benchmark::State& state) {
  time_drops(state, [](WholeDropHarness& harness, const whole_drop::StartedDrop& drop) {
    support::Json args = support::Json::object();
    args["key"] = rig->key.to_json();
    args["expectedDropId"] = drop.drop_id;
    args["intent"] = "attachAndSend";
    return harness.invoke("select_drop_target", std::move(args)).ok;
  });
}

void BM_RawTmuxSequence(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    rig->clear();
    state.ResumeTiming();
    whole_drop::tmux(rig->socket, {"set-buffer", "-b", "raw", "--", rig->text});
    whole_drop::tmux(rig->socket, {"paste-buffer", "-p", "-d", "-b", "raw", "-t", rig->pane});
    whole_drop::tmux(rig->socket, {"send-keys", "-t", rig->pane, "Enter"});
  }
}

// Every program of the recorded Drop, with its arguments and time-out, one after another.
void BM_SameCallsRaw(benchmark::State& state) {
  const exec::CommandRunner run = exec::system_command_runner();
  if (rig->one_drop.empty()) state.SkipWithError("no Drop was delivered");
  for (auto _ : state) {
    state.PauseTiming();
    rig->clear();
    state.ResumeTiming();
    for (const auto& command : rig->one_drop) {
      exec::Bounded ran = run(command.program, command.args, command.input, command.timeout);
      benchmark::DoNotOptimize(ran);
    }
  }
  state.counters["programs"] = static_cast<double>(rig->one_drop.size());
}

BENCHMARK(BM_DropChoiceToEnter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DispatchedChoiceToEnter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawTmuxSequence)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameCallsRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Rig fixture;
  if (auto ready = fixture.set_up(); !ready) {
    fmt::print(stderr, "whole_drop_bench: {}\n", ready.error());
    return 1;
  }
  rig = &fixture;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_DropChoiceToEnter", "Drop (Attach & Send to an idle Claude Code)",
                       "Drop", "BM_RawTmuxSequence");
  reporter.print_ratio("BM_DispatchedChoiceToEnter",
                       "Drop chosen through select_drop_target (the same Drop)", "dispatched Drop",
                       "BM_RawTmuxSequence");
  const double drop = reporter.real_time("BM_DropChoiceToEnter");
  const double same = reporter.real_time("BM_SameCallsRaw");
  if (drop > 0 && same > 0) fmt::print("ratio Drop / same calls raw: {:.2f}\n", drop / same);
  fixture.harness.stop();
  benchmark::Shutdown();
  return 0;
}
