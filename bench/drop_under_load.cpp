// A Drop on a busy machine: the built program with fresh XDG folders and one tmux server
// in a private TMUX_TMPDIR, whose pane runs cat with a terminal client attached, while one
// busy loop per core runs beside it. N Drops (20 unless a number is given) are made as a
// user makes them, "Drop Latest Screenshot" on the launcher and the pane chosen on the HUD,
// each on the real clock. A Drop counts as delivered only when it settled as delivered:
// its Recent Drops row (what the history page shows) has the result "done" and its last
// attempt attached or delivered the text. Every refusal is printed with its text, and so
// is every diagnostic line the program wrote about a Drop or a probe.
//
// The first run is the busy loops alone; each further run puts the program, with every
// program it starts, inside a CPU quota of the given share of one CPU (0.5 unless others
// are given: a cgroup with cpu.max on cgroup v2 or cpu.cfs_quota_us on v1, which needs
// root), as a container's limit would, while the busy loops still keep every core of the
// machine busy outside it. When no quota can be made the run says why and is left out.
// (Busy loops inside the quota would not be the machine's load but the program's own
// share cut: with eight of them the program would keep a ninth of its 0.5 CPU.) After the
// Drops of a run, the tmux probe, as the probe lane runs it, is timed against the same
// pane under the same load (inside the quota too), beside the raw commands a probe made
// of programs would run (tmux display-message and ps over the pane's terminal).
//
//   drop_under_load [N] [CPUS...]     e.g. drop_under_load 20 0.55 0.5 0.4
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/cpu_quota.hpp"
#include "bench/program_output.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "src/capture/image_fixtures.hpp"
#include "src/exec/run.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "src/transports/tmux/probe_job.hpp"
#include "support/clock.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/whole_drop/busy_loops.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarnwick::bench::CpuQuota;
using tarnwick::bench::printed_window_url;
using tarnwick::bench::read_output;
using tarnwick::support::Json;
using tarnwick::testing::PageClient;
using tarnwick::whole_drop::BusyLoops;

tarnwick::exec::Bounded tmux(const std::string& socket, std::vector<std::string> command) {
  std::vector<std::string> args = {"-f", "/dev/null", "-S", socket};
  args.insert(args.end(), command.begin(), command.end());
  return tarnwick::exec::run("tmux", args, std::nullopt, 20s);
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

double millis(Clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

std::string spread(const std::vector<double>& values) {
  if (values.empty()) return "none";
  return fmt::format("p50 {:.0f} ms, p95 {:.0f} ms, max {:.0f} ms", percentile(values, 0.5),
                     percentile(values, 0.95), *std::max_element(values.begin(), values.end()));
}

// The tmux server and pane every run drops into.
struct Pane {
  std::filesystem::path root;
  std::string socket;
  std::string outer;
  std::string id;
};

// What the pages saw of one run's Drops, and how the probe fared under the same load.
struct RunFigures {
  std::string label;
  int drops = 0;
  int delivered = 0;  // settled as delivered
  int shown = 0;      // the path showed in the pane, however the Drop ended
  std::vector<std::string> refusals;
  std::vector<std::string> diagnostics;
  // Per stage the pages saw, the time from the choice to its first snapshot; and from the
  // choice to the settled Drop.
  std::map<std::string, std::vector<double>> stage_ms;
  std::vector<double> settled_ms;
  std::vector<double> probe_ms;
  std::vector<double> raw_ms;
  int probes_read = 0;
  std::string throttled;
};

// The stages of a local Drop in the order the pages see them; each marks the end of the
// step before it.
constexpr const char* kStages[] = {"validated1", "validated2", "pasted", "focusing"};

// The refusal a failed Drop shows: the block's sentence, or the failure toast's.
std::string refusal_text(const Json& snapshot) {
  const Json& failure = snapshot["activeDrop"]["failure"];
  if (failure.is_object() && failure["blocked"].is_object()) {
    return failure["blocked"]["reason"].get<std::string>();
  }
  for (const auto& toast : snapshot["toasts"]) {
    if (toast.value("outcome", "") == "failure") return toast.value("message", "");
  }
  return failure.dump();
}

// The program's diagnostic lines about Drops and probes.
std::vector<std::string> drop_diagnostics(const std::string& stderr_text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < stderr_text.size();) {
    auto end = stderr_text.find('\n', at);
    if (end == std::string::npos) end = stderr_text.size();
    const std::string line = stderr_text.substr(at, end - at);
    // A focus is partial on every Linux Drop: no application model to bring forward.
    const bool focus = line.find("its focus") != std::string::npos;
    if (!focus &&
        (line.find("drop-") != std::string::npos || line.find("probe") != std::string::npos ||
         line.find("did not perform") != std::string::npos)) {
      lines.push_back(line);
    }
    at = end + 1;
  }
  return lines;
}

// Starts the program with fresh folders under `folder`; its pid, or -1.
pid_t start_program(const std::filesystem::path& folder) {
  for (const char* name : {"run", "data", "cache", "config", "pictures/Screenshots"}) {
    std::filesystem::create_directories(folder / name);
  }
  for (const auto& [name, sub] : {std::pair{"XDG_RUNTIME_DIR", "run"},
                                  {"XDG_DATA_HOME", "data"},
                                  {"XDG_CACHE_HOME", "cache"},
                                  {"XDG_CONFIG_HOME", "config"}}) {
    ::setenv(name, (folder / sub).c_str(), 1);
  }
  std::ofstream(folder / "config" / "user-dirs.dirs")
      << "XDG_PICTURES_DIR=\"" << (folder / "pictures").string() << "\"\n";
  const std::string out = (folder / "out").string();
  const std::string err = (folder / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* program_argv[] = {const_cast<char*>(TARNWICK_BINARY), nullptr};
  pid_t program = -1;
  const int failed =
      ::posix_spawn(&program, TARNWICK_BINARY, &actions, nullptr, program_argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? program : -1;
}

// N Drops through the program's pages beside the busy loops, with the program inside
// `quota` when one is given.
std::optional<RunFigures> run_drops(const Pane& pane, int drops, const std::string& label,
                                    CpuQuota* quota) {
  RunFigures figures;
  figures.label = label;
  figures.drops = drops;
  const auto folder = pane.root / fmt::format("run-{}", label.substr(0, label.find(':')));
  const pid_t program = start_program(folder);
  if (program < 0) {
    fmt::print(stderr, "{} did not start\n", TARNWICK_BINARY);
    return std::nullopt;
  }
  std::string printed;
  auto all_out = [&] {
    return !printed_window_url(printed, "main").empty() &&
           !printed_window_url(printed, "hud").empty() &&
           !printed_window_url(printed, "launcher").empty();
  };
  for (int i = 0; i < 600 && !all_out(); ++i) {
    std::this_thread::sleep_for(100ms);
    printed = read_output(folder / "out");
  }
  if (!all_out()) {
    fmt::print(stderr, "the program never printed its windows' addresses\n");
    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);
    return std::nullopt;
  }
  {
    PageClient main_page(printed_window_url(printed, "main"));
    PageClient hud(printed_window_url(printed, "hud"));
    PageClient launcher(printed_window_url(printed, "launcher"));
    PageClient& watcher = main_page;  // keeps the snapshots pushed during its calls
    auto snapshot = [&] {
      auto reply = main_page.invoke("get_snapshot", Json::object());
      return reply && (*reply)["ok"] == true ? (*reply)["value"] : Json();
    };
    Json key;
    for (auto until = Clock::now() + 60s; key.is_null() && Clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
      const Json now = snapshot();
      if (!now.is_object()) continue;
      for (const auto& row : now["sessions"]) {
        const std::string id = row["key"]["id"];
        if (id.ends_with(":" + pane.id)) key = row["key"];
      }
    }
    if (key.is_null()) {
      fmt::print(stderr, "the program never listed the pane\n");
      ::kill(program, SIGTERM);
      ::waitpid(program, nullptr, 0);
      return std::nullopt;
    }
    watcher.listen("state-snapshot");

    BusyLoops loops;
    if (quota) {
      if (!quota->add(program))
        fmt::print(stderr, "  the kernel refused to move a process into the quota\n");
    }
    Json previous_drop;
    for (int i = 0; i < drops; ++i) {
      tmux(pane.socket, {"send-keys", "-t", pane.id, "C-u"});
      const auto shot = folder / "pictures" / "Screenshots" / fmt::format("shot-{:03}.png", i);
      std::ofstream(shot, std::ios::binary) << tarnwick::capture::testing::make_png(40, 30);
      launcher.invoke("plugin:launcher|choose",
                      Json::object({{"item", "tarnwick"}, {"row", "drop_latest_screenshot"}}));
      auto begun = watcher.wait_event(
          "state-snapshot",
          [&](const Json& s) {
            return s["activeDrop"].is_object() && s["activeDrop"]["dropId"] != previous_drop;
          },
          30s);
      if (!begun) {
        figures.refusals.push_back(fmt::format("Drop {} never began", i));
        continue;
      }
      const Json drop_id = (*begun)["activeDrop"]["dropId"];
      previous_drop = drop_id;
      const std::string name = fmt::format("Drop {} ({})", i, drop_id.get<std::string>());
      // The pane as the HUD lists it for this Drop.
      Json target = key;
      for (const auto& candidate : (*begun)["activeDrop"]["candidates"]) {
        const Json& listed = candidate["entry"]["key"];
        if (listed["id"].get<std::string>().ends_with(":" + pane.id)) target = listed;
      }
      const auto chosen = Clock::now();
      auto picked = hud.invoke("select_drop_target",
                               Json::object({{"key", target}, {"expectedDropId", drop_id}}));
      if (!picked || (*picked)["ok"] != true) {
        figures.refusals.push_back(fmt::format("{}: the choice was refused: {}", name,
                                               picked ? (*picked)["error"].dump() : "no reply"));
        hud.invoke("cancel_drop", Json::object({{"expectedDropId", drop_id}}));
        watcher.wait_event(
            "state-snapshot", [](const Json& s) { return !s["activeDrop"].is_object(); }, 30s);
        continue;
      }
      std::map<std::string, double> seen;
      std::string stage;
      // Settled, parked as failed, or paused for the user's answer.
      auto stopped = [&](const Json& s) {
        const Json& drop = s["activeDrop"];
        if (!drop.is_object() || drop["dropId"] != drop_id) return true;
        stage = drop["stage"].get<std::string>();
        seen.try_emplace(stage, millis(Clock::now() - chosen));
        return stage == "failed" || stage == "awaitingConfirm";
      };
      auto ended = watcher.wait_event("state-snapshot", stopped, 30s);
      const double settled = millis(Clock::now() - chosen);
      if (!ended) {
        // Whatever it waits for fails at its deadline; then it can be cancelled.
        figures.refusals.push_back(
            fmt::format("{} did not settle within 30 s; last seen {}", name, stage));
        ended = watcher.wait_event("state-snapshot", stopped, 30s);
      }
      if (ended && (*ended)["activeDrop"].is_object()) {
        // Parked as failed or paused: its refusal.
        figures.refusals.push_back(stage == "awaitingConfirm"
                                       ? fmt::format("{} paused for the user: {}", name,
                                                     (*ended)["activeDrop"]["confirmation"].dump())
                                       : fmt::format("{}: {}", name, refusal_text(*ended)));
      }
      if (!ended || (*ended)["activeDrop"].is_object()) {
        // Cancelled as the user would, so that the next capture begins a Drop.
        hud.invoke("cancel_drop", Json::object({{"expectedDropId", drop_id}}));
        watcher.wait_event(
            "state-snapshot", [](const Json& s) { return !s["activeDrop"].is_object(); }, 30s);
      }
      const std::string file = shot.filename().string();
      for (auto until = Clock::now() + 5s; Clock::now() < until;
           std::this_thread::sleep_for(50ms)) {
        if (tmux(pane.socket, {"capture-pane", "-p", "-J", "-t", pane.id}).stdout.find(file) !=
            std::string::npos) {
          ++figures.shown;
          break;
        }
      }
      // The settled outcome, as the Recent Drops page shows it.
      auto rows = main_page.invoke("get_recent_drops", Json::object());
      bool delivered = false;
      if (rows && (*rows)["ok"] == true) {
        for (const auto& row : (*rows)["value"]) {
          if (row["dropId"] != drop_id) continue;
          const auto& attempts = row["attempts"];
          delivered = row["result"] == "done" && !attempts.empty() &&
                      (attempts.back() == "attached" || attempts.back() == "delivered");
        }
      }
      if (delivered) {
        ++figures.delivered;
        figures.settled_ms.push_back(settled);
        for (const char* stage : kStages) {
          if (auto found = seen.find(stage); found != seen.end()) {
            figures.stage_ms[stage].push_back(found->second);
          }
        }
      }
    }
  }
  ::kill(program, SIGTERM);
  ::waitpid(program, nullptr, 0);
  figures.diagnostics = drop_diagnostics(read_output(folder / "err"));
  return figures;
}

// The probe as the probe lane runs it, and the raw commands, under the same load; inside
// the quota when one is given.
void time_probes(const Pane& pane, int count, CpuQuota* quota, RunFigures& figures) {
  namespace tmux_lane = tarnwick::transports::tmux;
  const auto budget = tarnwick::core::probe_budget(tarnwick::core::Transport::Tmux);
  tmux_lane::PaneInjector injector(std::make_shared<const std::string>("tmux"),
                                   std::make_shared<tarnwick::support::SystemClock>());
  const tmux_lane::ProbeJobInput input{tmux_lane::TmuxTarget{pane.socket, pane.id},
                                       "tmux:default:" + pane.id, "cat", budget, false};
  const std::string tty(tarnwick::support::trim_white_space(
      tmux(pane.socket, {"display-message", "-p", "-t", pane.id, "#{pane_tty}"}).stdout));
  BusyLoops loops;
  if (quota) quota->join();
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    auto result = tmux_lane::run_probe_job(injector, input);
    figures.probe_ms.push_back(millis(Clock::now() - start));
    if (result.reading.observation() != nullptr &&
        result.foreground == tarnwick::core::ForegroundReading::Matches) {
      ++figures.probes_read;
    }
    start = Clock::now();
    tmux(pane.socket, {"display-message", "-p", "-t", pane.id, "#{pane_tty}"});
    tarnwick::exec::run("/bin/ps", {"-t", tty.substr(5), "-o", "pid=,pgid=,tpgid=,stat=,comm="},
                        std::nullopt, 20s);
    figures.raw_ms.push_back(millis(Clock::now() - start));
  }
  if (quota) {
    quota->leave();
    figures.throttled = quota->throttled();
  }
}

void print_run(const RunFigures& figures) {
  const auto budget = tarnwick::core::probe_budget(tarnwick::core::Transport::Tmux);
  fmt::print("\n{}\n", figures.label);
  fmt::print("delivered {} of {} (settled as delivered); the path showed in the pane for {}\n",
             figures.delivered, figures.drops, figures.shown);
  for (const auto& refusal : figures.refusals) fmt::print("  refused: {}\n", refusal);
  for (const char* stage : kStages) {
    auto found = figures.stage_ms.find(stage);
    fmt::print("  choice to {:<11} {}\n", stage,
               spread(found == figures.stage_ms.end() ? std::vector<double>{} : found->second));
  }
  fmt::print("  choice to settled    {}\n", spread(figures.settled_ms));
  fmt::print("probe: {}, budget {} ms; {} of {} read the pane and its foreground\n",
             spread(figures.probe_ms),
             std::chrono::duration_cast<std::chrono::milliseconds>(budget).count(),
             figures.probes_read, figures.probe_ms.size());
  fmt::print("raw display-message and ps: {}\n", spread(figures.raw_ms));
  if (!figures.raw_ms.empty()) {
    fmt::print("ratio probe / raw (medians): {:.2f}\n",
               percentile(figures.probe_ms, 0.5) / percentile(figures.raw_ms, 0.5));
  }
  if (!figures.throttled.empty()) fmt::print("quota: {}\n", figures.throttled);
  for (const auto& line : figures.diagnostics) fmt::print("  {}\n", line);
}

}  // namespace

int main(int argc, char** argv) {
  const int drops = argc > 1 ? std::atoi(argv[1]) : 20;
  std::vector<double> quotas;
  for (int i = 2; i < argc; ++i) quotas.push_back(std::atof(argv[i]));
  if (quotas.empty()) quotas.push_back(0.5);

  Pane pane;
  pane.root = std::filesystem::temp_directory_path() / fmt::format("tw-drop-load-{}", ::getpid());
  const auto sockets = pane.root / "tmux" / fmt::format("tmux-{}", ::getuid());
  std::filesystem::create_directories(sockets);
  std::filesystem::permissions(sockets, std::filesystem::perms::owner_all);
  ::setenv("TMUX_TMPDIR", (pane.root / "tmux").c_str(), 1);
  ::unsetenv("TMUX");
  pane.socket = (sockets / "default").string();
  pane.outer = (pane.root / "outer").string();
  if (!tmux(pane.socket, {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "cat"})
           .succeeded() ||
      !tmux(pane.outer, {"new-session", "-d", "-x", "100", "-y", "30", "env", "-u", "TMUX", "tmux",
                         "-f", "/dev/null", "-S", pane.socket, "attach-session", "-t", "main"})
           .succeeded()) {
    fmt::print(stderr, "tmux did not start\n");
    return 1;
  }
  pane.id = std::string(tarnwick::support::trim_white_space(
      tmux(pane.socket, {"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout));

  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::vector<RunFigures> runs;
  if (auto plain = run_drops(pane, drops, fmt::format("load: {} busy loops", cores), nullptr)) {
    time_probes(pane, std::max(drops, 100), nullptr, *plain);
    runs.push_back(std::move(*plain));
  }
  for (double cpus : quotas) {
    auto quota = CpuQuota::make(cpus, fmt::format("tarnwick-quota-{}", ::getpid()));
    if (!quota) {
      fmt::print("\nno run inside a CPU quota of {:.2f} CPU: {}\n", cpus, quota.error());
      continue;
    }
    const std::string label = fmt::format(
        "quota-{:.2f}: the program inside a quota of {:.2f} CPU ({}), beside {} busy loops", cpus,
        cpus, quota->kind(), cores);
    if (auto run = run_drops(pane, drops, label, &*quota)) {
      time_probes(pane, std::max(drops, 100), &*quota, *run);
      runs.push_back(std::move(*run));
    }
  }

  tmux(pane.outer, {"kill-server"});
  tmux(pane.socket, {"kill-server"});
  std::filesystem::remove_all(pane.root);
  for (const auto& run : runs) print_run(run);
  return 0;
}
