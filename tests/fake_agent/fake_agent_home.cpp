/*
 * Lays out a home folder on disk and points an agent observer at it. The constructor installs the
 * fake claude beside the home and makes the session folders, the configuration joins the two, and
 * each write method then leaves a record file for the observer to find. Records carry the current
 * time, so they look fresh when they are written just before an observation.
 */
#include "tests/fake_agent/fake_agent_home.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>

#include "src/exec/run.hpp"
#include "support/rfc3339.hpp"
#include "support/text.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

// Generous: every program must finish on a machine whose every core is busy.
constexpr auto kProgramTimeout = 20s;

void write_file(const std::filesystem::path& path, const std::string& text) {
  // Creates missing parents too, such as the dated folder of the first rollout.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// root_ is declared before claude_, so it already holds the path when the fake is installed under
// it.
FakeAgentHome::FakeAgentHome(std::filesystem::path root)
    : root_(std::move(root)),
      claude_(install_fake_agent(root_ / "bin", "claude", FakeAgentReply{.stdout = "[]\n"})) {
  std::filesystem::create_directories(claude_sessions());
  std::filesystem::create_directories(codex_sessions());
}

agents::ObserverConfig FakeAgentHome::observer_config() const {
  agents::ObserverConfig config = agents::ObserverConfig::for_home((root_ / "home").string());
  config.agents_cli.program = claude_;
  config.agents_cli.timeout = kProgramTimeout;
  config.screen.timeout = kProgramTimeout;
  return config;
}

bool FakeAgentHome::write_claude_session(pid_t pid, const std::string& status,
                                         const std::optional<std::string>& pane) {
  // The start as Claude Code records it: ps's own text, in UTC.
  exec::Bounded ps =
      exec::run("/usr/bin/env", {"TZ=UTC", "/bin/ps", "-o", "lstart=", "-p", std::to_string(pid)},
                std::nullopt, kProgramTimeout);
  const std::string started(support::trim_white_space(ps.stdout));
  // For a pid that is gone ps fails and prints nothing; no file is written then.
  if (!ps.succeeded() || started.empty()) return false;
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The object stays open here so that the tmux member can still be appended; the closing brace
  // comes with the write. Texts go in verbatim, so they must hold no quotes or backslashes.
  std::string record = fmt::format(
      R"({{"pid":{},"version":"2.1.120","kind":"interactive","procStart":"{}","status":"{}","statusUpdatedAt":{})",
      pid, started, status, now_ms);
  if (pane) record += fmt::format(R"(,"tmux":"{}")", *pane);
  // The file is named after the pid, so a second call for pid 4321 replaces 4321.json, which is
  // how a test changes a session's status.
  write_file(claude_sessions() / fmt::format("{}.json", pid), record + "}\n");
  return true;
}

void FakeAgentHome::write_codex_rollout(const std::string& cwd, const std::string& kind) {
  const std::string now = support::format_rfc3339(std::chrono::system_clock::now(), 0s);
  // The counter gives each rollout its own file, rollout-1.jsonl first. The folder's date is
  // fixed, while both lines inside carry the current time.
  write_file(
      codex_sessions() / "2026/01/05" / fmt::format("rollout-{}.jsonl", ++rollouts_),
      fmt::format(
          R"({{"timestamp":"{0}","type":"session_meta","payload":{{"cwd":"{1}","originator":"codex-tui","timestamp":"{0}"}}}})"
          "\n"
          R"({{"timestamp":"{0}","type":"event_msg","payload":{{"type":"{2}"}}}})"
          "\n",
          now, cwd, kind));
}

}  // namespace tarnwick::testing
