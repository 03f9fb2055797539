// A Drop on a busy machine: the built program with fresh XDG folders and one tmux server
// in a private TMUX_TMPDIR, whose pane runs cat with a terminal client attached, while one
// busy loop per core runs beside it. N Drops (20 unless a number is given) are made as a
// user makes them, "Drop Latest Screenshot" on the launcher and the pane chosen on the HUD,
// each on the real clock, and each counts as delivered once the pane shows its path.
// Then the tmux probe, as the probe lane runs it, is timed N times against the same pane
// under the same load, beside the raw commands a probe made of programs would run
// (tmux display-message and ps over the pane's terminal). Prints "delivered K of N under
// load", the probe's p50, p95 and max beside its budget, and the ratio of the medians.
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
using tarnwick::support::Json;
using tarnwick::testing::PageClient;
using tarnwick::whole_drop::BusyLoops;

tarnwick::exec::Bounded tmux(const std::string& socket, std::vector<std::string> command) {
  std::vector<std::string> args = {"-f", "/dev/null", "-S", socket};
  args.insert(args.end(), command.begin(), command.end());
  return tarnwick::exec::run("tmux", args, std::nullopt, 20s);
}

// The program's window addresses, once its launcher line is out.
std::string window_url(const std::string& output, const std::string& label) {
  const std::string prefix = "tarnwick: window " + label + " ";
  const auto at = output.find(prefix);
  if (at == std::string::npos) return "";
  const auto start = at + prefix.size();
  return output.substr(start, output.find('\n', start) - start);
}

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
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

}  // namespace

int main(int argc, char** argv) {
  const int drops = argc > 1 ? std::atoi(argv[1]) : 20;
  const auto root =
      std::filesystem::temp_directory_path() / fmt::format("tw-drop-load-{}", ::getpid());
  for (const char* name : {"run", "data", "cache", "config", "pictures/Screenshots"}) {
    std::filesystem::create_directories(root / name);
  }
  for (const auto& [name, folder] : {std::pair{"XDG_RUNTIME_DIR", "run"},
                                     {"XDG_DATA_HOME", "data"},
                                     {"XDG_CACHE_HOME", "cache"},
                                     {"XDG_CONFIG_HOME", "config"}}) {
    ::setenv(name, (root / folder).c_str(), 1);
  }
  std::ofstream(root / "config" / "user-dirs.dirs")
      << "XDG_PICTURES_DIR=\"" << (root / "pictures").string() << "\"\n";
  const auto sockets = root / "tmux" / fmt::format("tmux-{}", ::getuid());
  std::filesystem::create_directories(sockets);
  std::filesystem::permissions(sockets, std::filesystem::perms::owner_all);
  ::setenv("TMUX_TMPDIR", (root / "tmux").c_str(), 1);
  ::unsetenv("TMUX");
  const std::string socket = (sockets / "default").string();
  const std::string outer = (root / "outer").string();
  if (!tmux(socket, {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "cat"})
           .succeeded() ||
      !tmux(outer, {"new-session", "-d", "-x", "100", "-y", "30", "env", "-u", "TMUX", "tmux", "-f",
                    "/dev/null", "-S", socket, "attach-session", "-t", "main"})
           .succeeded()) {
    fmt::print(stderr, "tmux did not start\n");
    return 1;
  }
  const std::string pane(tarnwick::support::trim_white_space(
      tmux(socket, {"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout));

  const std::string out = (root / "out").string();
  const std::string err = (root / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* program_argv[] = {const_cast<char*>(TARNWICK_BINARY), nullptr};
  pid_t program = -1;
  if (::posix_spawn(&program, TARNWICK_BINARY, &actions, nullptr, program_argv, environ) != 0) {
    fmt::print(stderr, "{} did not start\n", TARNWICK_BINARY);
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::string printed;
  for (int i = 0; i < 600 && window_url(printed, "launcher").empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    printed = read_all(out);
  }
  PageClient main_page(window_url(printed, "main"));
  PageClient hud(window_url(printed, "hud"));
  PageClient launcher(window_url(printed, "launcher"));
  auto snapshot = [&] {
    auto reply = main_page.invoke("get_snapshot", Json::object());
    return reply && (*reply)["ok"] == true ? (*reply)["value"] : Json();
  };
  auto snapshot_when = [&](auto wanted, Clock::duration wait) {
    for (auto until = Clock::now() + wait; Clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
      Json now = snapshot();
      if (!now.is_null() && wanted(now)) return now;
    }
    return Json();
  };
  Json key;
  snapshot_when(
      [&](const Json& s) {
        for (const auto& row : s["sessions"]) {
          const std::string id = row["key"]["id"];
          if (id.ends_with(":" + pane)) key = row["key"];
        }
        return !key.is_null();
      },
      60s);
  if (key.is_null()) {
    fmt::print(stderr, "the program never listed the pane\n");
    return 1;
  }

  int delivered = 0;
  {
    BusyLoops loops;
    for (int i = 0; i < drops; ++i) {
      tmux(socket, {"send-keys", "-t", pane, "C-u"});
      const auto shot = root / "pictures" / "Screenshots" / fmt::format("shot-{:03}.png", i);
      std::ofstream(shot, std::ios::binary) << tarnwick::capture::testing::make_png(40, 30);
      launcher.invoke("plugin:launcher|choose",
                      Json::object({{"item", "tarnwick"}, {"row", "drop_latest_screenshot"}}));
      Json begun = snapshot_when([](const Json& s) { return !s["activeDrop"].is_null(); }, 30s);
      if (begun.is_null()) continue;
      const Json drop_id = begun["activeDrop"]["dropId"];
      hud.invoke("select_drop_target", Json::object({{"key", key}, {"expectedDropId", drop_id}}));
      Json ended = snapshot_when(
          [](const Json& s) {
            return s["activeDrop"].is_null() || s["activeDrop"]["stage"] == "failed";
          },
          30s);
      if (!ended.is_null() && !ended["activeDrop"].is_null()) {
        // A Drop parked as failed: say why, and cancel it as the user would.
        fmt::print("  Drop {} failed: {}\n", i, ended["activeDrop"]["failure"].dump());
        hud.invoke("cancel_drop", Json::object({{"expectedDropId", drop_id}}));
        snapshot_when([](const Json& s) { return s["activeDrop"].is_null(); }, 30s);
      }
      const std::string name = shot.filename().string();
      for (auto until = Clock::now() + 5s; Clock::now() < until;
           std::this_thread::sleep_for(50ms)) {
        if (tmux(socket, {"capture-pane", "-p", "-J", "-t", pane}).stdout.find(name) !=
            std::string::npos) {
          ++delivered;
          break;
        }
      }
    }
  }
  ::kill(program, SIGTERM);
  ::waitpid(program, nullptr, 0);

  // The probe as the probe lane runs it, and the raw commands, under the same load.
  namespace tmux_lane = tarnwick::transports::tmux;
  const auto budget = tarnwick::core::probe_budget(tarnwick::core::Transport::Tmux);
  tmux_lane::PaneInjector injector(std::make_shared<const std::string>("tmux"),
                                   std::make_shared<tarnwick::support::SystemClock>());
  const tmux_lane::ProbeJobInput input{tmux_lane::TmuxTarget{socket, pane}, "tmux:default:" + pane,
                                       "cat", budget, false};
  const std::string tty(tarnwick::support::trim_white_space(
      tmux(socket, {"display-message", "-p", "-t", pane, "#{pane_tty}"}).stdout));
  std::vector<double> probe_ms;
  std::vector<double> raw_ms;
  int probes_read = 0;
  {
    BusyLoops loops;
    for (int i = 0; i < std::max(drops, 100); ++i) {
      auto start = Clock::now();
      auto result = tmux_lane::run_probe_job(injector, input);
      probe_ms.push_back(millis(Clock::now() - start));
      if (result.reading.observation() != nullptr &&
          result.foreground == tarnwick::core::ForegroundReading::Matches) {
        ++probes_read;
      }
      start = Clock::now();
      tmux(socket, {"display-message", "-p", "-t", pane, "#{pane_tty}"});
      tarnwick::exec::run("/bin/ps", {"-t", tty.substr(5), "-o", "pid=,pgid=,tpgid=,stat=,comm="},
                          std::nullopt, 20s);
      raw_ms.push_back(millis(Clock::now() - start));
    }
  }

  tmux(outer, {"kill-server"});
  tmux(socket, {"kill-server"});
  const std::string diagnostics = read_all(err);
  std::filesystem::remove_all(root);

  fmt::print("delivered {} of {} under load ({} busy loops)\n", delivered, drops,
             ::sysconf(_SC_NPROCESSORS_ONLN));
  fmt::print(
      "probe: p50 {:.1f} ms, p95 {:.1f} ms, max {:.1f} ms, budget {} ms; {} of {} read "
      "the pane and its foreground\n",
      percentile(probe_ms, 0.5), percentile(probe_ms, 0.95),
      *std::max_element(probe_ms.begin(), probe_ms.end()),
      std::chrono::duration_cast<std::chrono::milliseconds>(budget).count(), probes_read,
      probe_ms.size());
  fmt::print("raw display-message and ps: p50 {:.1f} ms, p95 {:.1f} ms, max {:.1f} ms\n",
             percentile(raw_ms, 0.5), percentile(raw_ms, 0.95),
             *std::max_element(raw_ms.begin(), raw_ms.end()));
  fmt::print("ratio probe / raw (medians): {:.2f}\n",
             percentile(probe_ms, 0.5) / percentile(raw_ms, 0.5));
  if (delivered < drops) {
    // What the program said about the Drops that did not land.
    for (std::size_t at = 0; at < diagnostics.size();) {
      auto end = diagnostics.find('\n', at);
      if (end == std::string::npos) end = diagnostics.size();
      const std::string line = diagnostics.substr(at, end - at);
      // A focus is partial on every Linux Drop: no application model to bring forward.
      const bool focus = line.find("its focus") != std::string::npos;
      if (!focus && (line.find("probe") != std::string::npos ||
                     line.find("did not perform") != std::string::npos ||
                     line.find("stale") != std::string::npos)) {
        fmt::print("  {}\n", line);
      }
      at = end + 1;
    }
  }
  return 0;
}
