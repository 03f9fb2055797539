// Against a private sshd on 127.0.0.1 with an unprivileged test account: host checks
// with every failure class ssh can produce for real, pane scans of the account's tmux
// server (and of accounts with each login shell a host may give), master reuse,
// replacement and teardown. Needs root to create the account and
// start sshd.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "core/model/remote_hosts/shell_word.hpp"
#include "src/exec/run.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/host_check.hpp"
#include "src/transports/ssh/host_identity.hpp"
#include "src/transports/ssh/remote_probe.hpp"
#include "src/transports/ssh/remote_scan.hpp"
#include "src/transports/ssh/scan_lane.hpp"
#include "src/transports/ssh/ssh_arguments.hpp"
#include "support/clock.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"
#include "tests/ssh/test_sshd.hpp"

namespace tarnwick::transports::ssh {
namespace {

using namespace std::chrono_literals;
using core::AgentKind;
using core::AgentStatus;
using core::Multiplex;
using core::RemoteCheckOutcome;
using core::RemoteFailureClass;
using core::RemoteScanOutcome;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
using tarnwick::transports::ssh::testing::TestSshd;
using tarnwick::transports::ssh::testing::TestSshdSuite;

using testing::kSshTestSuite;

class RealSshd : public TestSshdSuite {
 protected:
  static void SetUpTestSuite() {
    start_sshd(kSshTestSuite);
    if (!sshd().up()) return;
    // The account's tmux server, with one session.
    auto tmux = sshd().on_host("tw-ok", {"tmux", "new-session", "-d", "-s", "tw"});
    if (!tmux.succeeded()) sshd().fail("tmux did not start on the test host: " + tmux.stderr);
  }

  static void TearDownTestSuite() {
    if (sshd().up()) (void)sshd().on_host("tw-ok", {"tmux", "kill-server"});
    stop_sshd();
  }

  static std::string config() { return sshd().config(); }

  // The real runner, with ssh reading the test configuration instead of the user's.
  static SshRunner runner(std::string config_file = config()) {
    return TestSshd::runner(std::move(config_file));
  }

  static MasterExitRunner exit_runner() { return sshd().exit_runner(); }

  // The process id of the master behind the alias's control socket, or 0.
  std::string master_pid(const std::string& alias) {
    auto path = control_for(cm_dir_, alias);
    auto asked = exec::run(
        "/usr/bin/ssh", {"-F", config(), "-o", "ControlPath=" + *path, "-O", "check", "--", alias},
        std::nullopt, 5s);
    std::smatch match;
    static const std::regex kRunning("Master running \\(pid=(\\d+)\\)");
    return std::regex_search(asked.stderr, match, kRunning) ? match[1].str() : "0";
  }
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the process is alive: there, and not a zombie waiting to be reaped.
bool running(const std::string& pid) {
  std::string stat = read_file("/proc/" + pid + "/stat");
  auto state = stat.rfind(") ");
  return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

TEST_F(RealSshd, CheckConnectsThroughAMasterAndReportsTheResolvedHost) {
  auto outcome = check("tw-ok", cm_dir_, *masters_, runner());
  ASSERT_EQ(outcome,
            (RemoteCheckOutcome{RemoteCheckOutcome::Connected{
                "127.0.0.1", sshd().account(), std::to_string(sshd().port()), Multiplex::Shared}}));
  EXPECT_NE(master_pid("tw-ok"), "0");
  EXPECT_EQ(masters_->masters().at("tw-ok"), control_for(cm_dir_, "tw-ok"));

  auto unshared = check("tw-ok-2", std::nullopt, *masters_, runner());
  ASSERT_TRUE(std::holds_alternative<RemoteCheckOutcome::Connected>(unshared.value));
  EXPECT_EQ(std::get<RemoteCheckOutcome::Connected>(unshared.value).multiplex,
            Multiplex::Unavailable);
}

TEST_F(RealSshd, CheckFailureClassesFromRealSsh) {
  struct Case {
    std::string alias;
    RemoteFailureClass want;
  };
  const Case cases[] = {
      {"tw-unknown", RemoteFailureClass::HostKeyUnknown},
      {"tw-changed", RemoteFailureClass::HostKeyChanged},
      {"tw-nokey", RemoteFailureClass::AuthFailed},
      {"tw-closed", RemoteFailureClass::Unreachable},
      {"tw-shell", RemoteFailureClass::RemoteShellUnusable},
  };
  std::vector<std::jthread> checks;
  std::vector<std::optional<RemoteCheckOutcome>> outcomes(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    checks.emplace_back(
        [&, i] { outcomes[i] = check(cases[i].alias, cm_dir_, *masters_, runner()); });
  }
  checks.clear();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(outcomes[i], RemoteCheckOutcome{cases[i].want}) << cases[i].alias;
  }
  // Strict checking in batch mode adds nothing to the known hosts.
  EXPECT_EQ(read_file(sshd().dir() + "/known_hosts_empty"), "");

  std::ofstream(sshd().dir() + "/broken_config") << "Host *\n  Port notanumber\n";
  EXPECT_EQ(check("tw-ok", cm_dir_, *masters_, runner(sshd().dir() + "/broken_config")),
            RemoteCheckOutcome{RemoteFailureClass::ConfigInvalid});
}

TEST_F(RealSshd, BadAliasNeverReachesSsh) {
  std::atomic<int> runs = 0;
  SshRunner counting = [&](const std::string& program, const std::vector<std::string>& args,
                           std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel) {
    ++runs;
    return runner()(program, args, timeout, cancel);
  };
  std::string planted = sshd().dir() + "/planted";
  std::string alias = "-oProxyCommand=touch" + planted;
  EXPECT_EQ(check(alias, cm_dir_, *masters_, counting),
            RemoteCheckOutcome{RemoteFailureClass::ConfigInvalid});
  EXPECT_EQ(runs, 0);

  auto hosts = scan_hosts({alias, "tw-ok"}, cm_dir_, masters_, counting);
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0].second, RemoteScanOutcome{RemoteFailureClass::ConfigInvalid});
  EXPECT_TRUE(std::holds_alternative<RemoteScanOutcome::Panes>(hosts[1].second.value));
  EXPECT_FALSE(std::filesystem::exists(planted));
}

TEST_F(RealSshd, ScanListsThePanesAndReusesTheVerifiedMaster) {
  // A second window runs a fake Claude Code from a folder the account may execute from.
  std::string claude = tarnwick::testing::install_fake_agent(sshd().dir() + "/agents", "claude",
                                                             {.sleep_seconds = 600});
  auto window =
      sshd().on_host("tw-ok", {"tmux", "new-window", "-d", "-n", "agent", "-t", "tw:", claude});
  ASSERT_TRUE(window.succeeded()) << window.stderr;
  // The scan must see the program itself, not the shell tmux starts it through.
  auto started =
      sshd().on_host("tw-ok", {"until pgrep -x -f " + claude + " >/dev/null; do sleep 0.05; done"});
  ASSERT_TRUE(started.succeeded()) << started.stderr;

  auto first = scan("tw-ok", cm_dir_, *masters_, runner());
  ASSERT_TRUE(std::holds_alternative<RemoteScanOutcome::Panes>(first.value))
      << scan_log_line("tw-ok", first);
  const auto& facts = std::get<RemoteScanOutcome::Panes>(first.value).facts;
  ASSERT_EQ(facts.size(), 2u);  // the banner printed before the rows is no pane
  for (const auto& fact : facts) {
    EXPECT_EQ(fact.fact.title, "tw");
    EXPECT_EQ(fact.fact.socket.label, "tw-ok");
    EXPECT_TRUE(fact.fact.id.starts_with("%"));
    EXPECT_TRUE(fact.fact.pid.has_value());
    // The host's tmux (3.3a) evaluates the guard of the acts.
    EXPECT_EQ(fact.guard, core::GuardCheckAnswer::Evaluated);
    bool agent_window = fact.fact.window_name == "agent";
    EXPECT_EQ(
        fact.fact.agent,
        (core::AgentFact{true, agent_window ? AgentKind::ClaudeCode : AgentKind::Unknown,
                         AgentStatus::Unknown, static_cast<std::uint8_t>(agent_window ? 0 : 1)}))
        << fact.fact.window_name;
  }

  // The identity is the digest of the resolved host and the host key's fingerprint.
  auto fingerprint = exec::run("/usr/bin/ssh-keygen", {"-l", "-f", sshd().dir() + "/host_key.pub"},
                               std::nullopt, 5s);
  IdentityInputs inputs{
      sshd().account(), "127.0.0.1", std::to_string(sshd().port()), "", "", {}, false};
  EXPECT_EQ(facts[0].host_identity,
            identity_digest(inputs, parse_fingerprints(fingerprint.stdout)));
  EXPECT_EQ(facts[1].host_identity, facts[0].host_identity);

  std::string pid = master_pid("tw-ok");
  EXPECT_NE(pid, "0");
  auto second = scan("tw-ok", cm_dir_, *masters_, runner());
  EXPECT_EQ(second, first);
  EXPECT_EQ(master_pid("tw-ok"), pid);  // same identity: the master was kept

  (void)check("tw-ok", cm_dir_, *masters_, runner());  // any other run unverifies it
  (void)scan("tw-ok", cm_dir_, *masters_, runner());
  EXPECT_NE(master_pid("tw-ok"), pid);

  (void)sshd().on_host("tw-ok", {"tmux", "kill-window", "-t", "tw:agent"});
}

TEST_F(RealSshd, AScanReplacingAnUnverifiedMasterLetsTheRunsThroughItFinish) {
  ASSERT_TRUE(std::holds_alternative<RemoteCheckOutcome::Connected>(
      check("tw-ok", cm_dir_, *masters_, runner()).value));
  const std::string control = *control_for(cm_dir_, "tw-ok");
  const std::string old_master = master_pid("tw-ok");
  ASSERT_NE(old_master, "0");

  // A sweep, paste or upload of another lane, still running through the master when the
  // scan finds the master unverified. The marker, in the account's home, says its command
  // has started.
  const passwd* account = ::getpwnam(sshd().account().c_str());
  ASSERT_NE(account, nullptr);
  const std::string marker = std::string(account->pw_dir) + "/in-flight";
  std::filesystem::remove(marker);
  exec::Bounded in_flight;
  std::jthread lane([&] {
    auto guard = masters_->record("tw-ok", control);
    auto args = contract_args(control);
    for (const char* word : {"--", "tw-ok", "sh", "-c"}) args.emplace_back(word);
    args.push_back("'touch " + marker + " && sleep 2 && echo finished'");
    in_flight = runner()(std::string(kSshProgram), args, 20s, &masters_->cancel_flag());
  });
  auto started_by = Clock::now() + 15s;
  while (!std::filesystem::exists(marker) && Clock::now() < started_by) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(std::filesystem::exists(marker)) << "the run never started on the host";

  auto scanned = scan("tw-ok", cm_dir_, *masters_, runner());
  EXPECT_TRUE(std::holds_alternative<RemoteScanOutcome::Panes>(scanned.value))
      << scan_log_line("tw-ok", scanned);
  lane.join();
  std::filesystem::remove(marker);
  EXPECT_TRUE(in_flight.succeeded()) << in_flight.failure_reason().value_or("") << in_flight.stderr;
  EXPECT_TRUE(in_flight.stdout.ends_with("finished\n")) << in_flight.stdout;

  // The scan ran over a master of its own; the old one left once its last run ended.
  const std::string new_master = master_pid("tw-ok");
  EXPECT_NE(new_master, "0");
  EXPECT_NE(new_master, old_master);
  auto gone_by = Clock::now() + 5s;
  while (running(old_master) && Clock::now() < gone_by) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(running(old_master)) << "the replaced master is still running";
}

TEST_F(RealSshd, EveryLoginShellHandsTheScriptsToShUnchanged) {
  // fish takes "\\" inside single quotes for one backslash; the others keep both. Folders
  // and a program whose names hold what the rows escape, where every account reaches them.
  const std::filesystem::path shared = std::filesystem::path(sshd().dir()) / "shells";
  const std::string folders[] = {(shared / "a\\d").string(), (shared / "a\\036b").string()};
  const std::string program = (shared / "cat|50%~\\x").string();
  for (const std::string& folder : folders) std::filesystem::create_directories(folder);
  std::filesystem::copy_file("/bin/cat", program,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  support::SystemClock clock;

  for (const char* alias : {"tw-bash", "tw-dash", "tw-zsh", "tw-fish", "tw-tcsh"}) {
    SCOPED_TRACE(alias);
    // Two arguments after the folder: tmux runs the program itself, through no shell.
    const exec::Bounded started = sshd().on_host(
        alias, {"tmux", "new-session", "-d", "-s", "tw", "-c", core::shell_word(folders[0]),
                core::shell_word(";"), "new-window", "-d", "-c", core::shell_word(folders[1]),
                core::shell_word(program), "-"});
    ASSERT_TRUE(started.succeeded()) << started.stderr;

    const auto scanned = scan(alias, cm_dir_, *masters_, runner());
    const auto* panes = std::get_if<RemoteScanOutcome::Panes>(&scanned.value);
    ASSERT_NE(panes, nullptr) << scan_log_line(alias, scanned);
    EXPECT_EQ(panes->unreadable.count, 0u);
    std::vector<std::string> listed;
    const core::SessionFact* cat = nullptr;
    for (const auto& pane : panes->facts) {
      listed.push_back(pane.fact.cwd);
      if (pane.fact.cwd == folders[1]) cat = &pane.fact;
    }
    EXPECT_THAT(listed, ::testing::UnorderedElementsAre(folders[0], folders[1]));

    // The probe's script reads the program's name back as the list does.
    if (cat != nullptr) {
      const RemoteProbeResult probed =
          probe_remote_pane({alias, cat->id, cat->current_command, cat->instance, false, 10s},
                            cm_dir_, *masters_, sshd().input_runner(), clock);
      const auto* reading = std::get_if<core::ProbeReading>(&probed.reading);
      ASSERT_NE(reading, nullptr);
      ASSERT_NE(reading->observation(), nullptr);
      EXPECT_EQ(reading->observation()->current_command, cat->current_command);
    }
    (void)sshd().on_host(alias, {"tmux", "kill-server"});
  }
}

TEST_F(RealSshd, HostWithoutATmuxServerHasNoReadablePaneList) {
  // Stop the account's server for a moment, through another alias of the same host.
  auto stop = sshd().on_host("tw-ok-2", {"tmux", "kill-server"});
  ASSERT_TRUE(stop.succeeded()) << stop.stderr;
  auto outcome = scan("tw-ok-2", cm_dir_, *masters_, runner());
  auto restart = sshd().on_host("tw-ok-2", {"tmux", "new-session", "-d", "-s", "tw"});
  EXPECT_EQ(outcome, RemoteScanOutcome{RemoteScanOutcome::PaneListUnreadable{}});
  EXPECT_TRUE(restart.succeeded()) << restart.stderr;
}

TEST_F(RealSshd, TeardownCutsRunsInFlightAndClosesTheMasters) {
  ASSERT_TRUE(std::holds_alternative<RemoteCheckOutcome::Connected>(
      check("tw-ok", cm_dir_, *masters_, runner()).value));
  std::string control = *control_for(cm_dir_, "tw-ok");
  ASSERT_TRUE(std::filesystem::exists(control));

  // Each run touches its marker on the host once its command has started there.
  std::vector<std::string> markers;
  for (int i = 0; i < 3; ++i) {
    markers.push_back("/tmp/tarnwick-teardown-" + std::to_string(::getpid()) + "-" +
                      std::to_string(i));
    std::filesystem::remove(markers.back());
  }
  std::vector<exec::Bounded> runs(3);
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    threads.emplace_back([&, i] {
      auto guard = masters_->record("tw-ok", control);
      auto args = contract_args(control);
      for (const char* word : {"--", "tw-ok", "sh", "-c"}) args.emplace_back(word);
      args.push_back("'touch " + markers[i] + " && sleep 5'");
      runs[i] = runner()(std::string(kSshProgram), args, 10s, &masters_->cancel_flag());
    });
  }
  const auto started = [&] {
    return std::all_of(markers.begin(), markers.end(),
                       [](const std::string& marker) { return std::filesystem::exists(marker); });
  };
  auto started_by = Clock::now() + 15s;
  while (!started() && Clock::now() < started_by) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(started()) << "the runs never all started on the host";
  ASSERT_EQ(masters_->in_flight(), 3u);

  auto start = Clock::now();
  masters_->teardown(exit_runner());
  EXPECT_LT(Clock::now() - start, 3500ms);
  threads.clear();
  for (const auto& run : runs) EXPECT_TRUE(std::holds_alternative<exec::TimedOut>(run.outcome));
  for (const std::string& marker : markers) std::filesystem::remove(marker);
  // The master removes its socket as it exits, just after acknowledging the request.
  auto gone_by = Clock::now() + 2s;
  while (std::filesystem::exists(control) && Clock::now() < gone_by) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(std::filesystem::exists(control));
  // After teardown even the configuration run is cancelled at once.
  EXPECT_EQ(check("tw-ok", cm_dir_, *masters_, runner()),
            RemoteCheckOutcome{RemoteFailureClass::TimedOut});
}

}  // namespace
}  // namespace tarnwick::transports::ssh
