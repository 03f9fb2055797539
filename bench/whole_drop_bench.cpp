// A whole local Attach & Send Drop through the assembled back end (core actor, storage
// worker, router, tmux scan and injection lanes), timed from the choice of target until
// the core reports Enter performed, against the raw tmux commands that deliver the same
// text to the same pane (set-buffer, paste-buffer, send-keys). Prints the ratio.
//
// The pane runs `cat`, which agent observation does not recognise, so each Attach & Send
// pauses for the "Unknown" confirmation. The loop confirms it as soon as the pause is
// published, and that round trip is timed with the rest. Focus after the Drop is off, so
// the Drop settles on the Enter report itself.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/ratio_reporter.hpp"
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

// One tmux server running `cat` with a client attached, and the back end that lists it.
struct Rig {
  Folder folder;
  WholeDropHarness harness{folder.path};
  std::string socket;
  std::string pane;
  core::SessionKey key;
  std::string text;  // what a Drop types: the built-in prompt around a capture's path

  support::Result<void, std::string> set_up() {
    TW_ASSIGN_OR_RETURN(socket, harness.start_discovered_server("bench", {"cat"}));
    if (!harness.attach_client(socket)) return support::unexpected(std::string("no client"));
    pane = whole_drop::main_pane(socket);
    core::Settings settings;
    settings.attach_and_send_enabled = true;
    settings.focus_after_attach = false;
    TW_RETURN_IF_ERROR(harness.start(settings));
    auto row = harness.wait_for_session("tmux:bench:" + pane);
    if (!row) return support::unexpected(std::string("the scan never listed the pane"));
    key = row->key;
    TW_ASSIGN_OR_RETURN(auto capture, harness.add_capture());
    text = whole_drop::built_in_prompt(capture.path.string());
    return {};
  }

  // `cat` echoes each submitted line; clear-history keeps the screen from filling.
  void clear() const {
    whole_drop::tmux(socket, {"send-keys", "-t", pane, "-R"});
    whole_drop::tmux(socket, {"clear-history", "-t", pane});
  }
};

Rig* rig = nullptr;

// The snapshot once the Drop `id` failed or settled, or (with `pause`) asks to be
// confirmed. A confirmed Drop stays in its paused stage until the paste goes out.
std::optional<core::AppSnapshot> at_rest(const WholeDropHarness& harness, const std::string& id,
                                         bool pause) {
  return harness.wait_for([&](const core::AppSnapshot& s) {
    if (!s.active_drop || s.active_drop->drop_id != id) return true;
    return s.active_drop->stage == DropStage::Failed ||
           (pause && s.active_drop->confirmation.has_value());
  });
}

void BM_DropChoiceToEnter(benchmark::State& state) {
  WholeDropHarness& harness = rig->harness;
  int delivered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rig->clear();
    auto drop = harness.begin_drop();
    if (!drop) {
      state.SkipWithError(drop.error().c_str());
      break;
    }
    state.ResumeTiming();
    auto chosen = harness.choose_target(core::DropIntent::AttachAndSend, rig->key,
                                        whole_drop::context_for(drop->capture_path));
    auto rest = chosen ? at_rest(harness, drop->drop_id, true) : std::nullopt;
    if (rest && rest->active_drop && rest->active_drop->confirmation) {
      harness.handle().confirm_drop(rest->active_drop->confirmation->id, harness.clock()->now());
      rest = at_rest(harness, drop->drop_id, false);
    }
    state.PauseTiming();
    if (rest && !rest->active_drop) {
      ++delivered;
    } else {
      // Refused or stuck: leave the next iteration a free slot.
      harness.handle().cancel_drop_if(drop->drop_id, harness.clock()->now());
    }
    state.ResumeTiming();
  }
  state.counters["delivered"] = delivered;
  state.SetLabel("Attach & Send, its pause confirmed in the loop");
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

BENCHMARK(BM_DropChoiceToEnter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawTmuxSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  reporter.print_ratio("BM_DropChoiceToEnter", "Drop (Attach & Send, pause confirmed in the loop)",
                       "Drop", "BM_RawTmuxSequence");
  fixture.harness.stop();
  benchmark::Shutdown();
  return 0;
}
