#include "src/transports/ssh/remote_scan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/model/remote_hosts/shell_word.hpp"
#include "src/transports/ssh/fake_ssh_runner.hpp"
#include "src/transports/ssh/remote_facts.hpp"
#include "src/transports/tmux/guarded_command.hpp"

namespace tarnwick::transports::ssh {
namespace {

using core::AgentKind;
using core::AgentStatus;
using core::RemoteFailureClass;
using core::RemoteScanOutcome;
using testing::Call;
using ::testing::ElementsAre;
using testing::exited;
using testing::FakeSsh;
using ::testing::HasSubstr;

std::string row(const std::string& pane, const std::string& dead = "0") {
  return "pane|3.4|" + pane + "|4242|/dev/pts/3|zsh|/home/u/src|$1|work|@2|editor|" + dead +
         "|999|1700000000\n";
}

TEST(ScanScript, IsOneLineWithoutSingleQuotes) {
  // It travels inside single quotes through the remote login shell.
  EXPECT_EQ(scan_script().find('\n'), std::string_view::npos);
  EXPECT_EQ(scan_script().find('\''), std::string_view::npos);
  EXPECT_TRUE(scan_script().starts_with("command -v tmux >/dev/null 2>&1 || exit 3; "));
  EXPECT_TRUE(scan_script().ends_with("command= 2>/dev/null; exit 0"));
}

TEST(SplitScanOutput, SectionsBannerAndLimits) {
  std::string panes = row("%1") + row("%2");
  std::string with_banner = "Welcome to box\n" + panes + "\x1d\n 1 0 1 S ? init\n";
  auto plain = split_scan_output(with_banner);
  EXPECT_EQ(plain.panes, "Welcome to box\n" + panes);  // the pane rows are picked out later
  EXPECT_EQ(plain.processes, " 1 0 1 S ? init\n");

  // The last separator counts; an empty process part is none. The separator before it
  // ends the pane rows; the guard's answer lies between the two.
  std::string two_separators = panes + "\x1d\nx\n\x1d\n";
  auto last = split_scan_output(two_separators);
  EXPECT_EQ(last.panes, panes);
  EXPECT_EQ(last.guard_answer, "x\n");
  EXPECT_EQ(last.processes, std::nullopt);
  EXPECT_EQ(plain.guard_answer, std::nullopt);
  auto three = split_scan_output(panes + "\x1d\nx\x1d\ny\n\x1d\nps\n");
  EXPECT_EQ(three.panes, panes + "\x1d\nx");
  EXPECT_EQ(three.guard_answer, "y\n");
  EXPECT_EQ(three.processes, "ps\n");

  auto no_separator = split_scan_output(panes);
  EXPECT_EQ(no_separator.panes, panes);
  EXPECT_EQ(no_separator.processes, std::nullopt);

  std::string huge = panes + "\x1d\n" + std::string(kMaxScanOutputBytes, 'p');
  auto cut = split_scan_output(huge);
  EXPECT_EQ(cut.panes, panes);
  EXPECT_EQ(cut.processes, std::nullopt);
}

TEST(RemoteFacts, PanesOfTheDefaultServerCarryAliasAndIdentity) {
  std::string output = "Last login: yesterday\n" + row("%1") + row("%7", "1") + "\x1d\nps rows\n";
  auto facts = remote_facts(output, "devbox", "0123456789abcdef").facts;
  ASSERT_EQ(facts.size(), 2u);
  for (const auto& fact : facts) {
    EXPECT_EQ(fact.alias, "devbox");
    EXPECT_EQ(fact.host_identity, "0123456789abcdef");
    EXPECT_EQ(fact.fact.socket.path, "default");
    EXPECT_EQ(fact.fact.socket.label, "devbox");
  }
  EXPECT_EQ(facts[0].fact.id, "%1");
  EXPECT_EQ(facts[0].fact.pid, 4242u);
  EXPECT_EQ(facts[0].fact.cwd, "/home/u/src");
  EXPECT_EQ(facts[0].fact.agent,
            (core::AgentFact{true, AgentKind::Unknown, AgentStatus::Unknown, 1}));
  EXPECT_TRUE(facts[1].fact.pane_dead);
  EXPECT_EQ(facts[1].fact.agent,
            (core::AgentFact{true, AgentKind::Unknown, AgentStatus::Unknown, 2}));

  auto anonymous = remote_facts(row("%1"), "devbox", std::nullopt).facts;
  ASSERT_EQ(anonymous.size(), 1u);
  EXPECT_EQ(anonymous[0].host_identity, std::nullopt);
}

// The host's tmux answered the guard's check as a tmux that evaluates the guard does,
// answered otherwise (it cannot evaluate the guard), or printed nothing (no server answered
// at that moment): every pane of the host says which.
TEST(RemoteFacts, EachPaneSaysWhatTheHostsTmuxAnsweredToTheGuardCheck) {
  using core::GuardCheckAnswer;
  const std::string rows = row("%1") + row("%2");
  const std::string answer = tmux::guard_check().answer;
  struct Case {
    const char* why;
    std::string output;
    GuardCheckAnswer guard;
  };
  const Case cases[] = {
      {"the answer", rows + "\x1d\n" + answer + "\n\x1d\nps rows\n", GuardCheckAnswer::Evaluated},
      {"the answer, no process table", rows + "\x1d\n" + answer + "\n\x1d\n",
       GuardCheckAnswer::Evaluated},
      // A tmux that expanded what it does not know to nothing, or passed it through.
      {"another answer", rows + "\x1d\n0 0 tarnwick-held-back unjudged\n\x1d\nps rows\n",
       GuardCheckAnswer::Misread},
      {"the check as text", rows + "\x1d\n" + tmux::guard_check().format + "\n\x1d\nps\n",
       GuardCheckAnswer::Misread},
      {"the answer and more", rows + "\x1d\n" + answer + "\nmore\n\x1d\nps rows\n",
       GuardCheckAnswer::Misread},
      // display-message printed nothing: the server was gone by then, or the call failed.
      // That says nothing of what this tmux can evaluate.
      {"no answer", rows + "\x1d\n\x1d\nps rows\n", GuardCheckAnswer::Unanswered},
      {"no section for it", rows + "\x1d\nps rows\n", GuardCheckAnswer::Unanswered},
  };
  for (const auto& c : cases) {
    auto facts = remote_facts(c.output, "devbox", std::nullopt).facts;
    ASSERT_EQ(facts.size(), 2u) << c.why;
    for (const auto& fact : facts) EXPECT_EQ(fact.guard, c.guard) << c.why;
  }
}

// Rows the host's tmux printed that cannot be read are counted with the version they gave,
// and the host's scan row says so instead of showing a silent empty list.
TEST(RemoteFacts, RowsThatCannotBeReadAreToldWithTheHostsTmuxVersion) {
  const std::string bad = "pane|3.9|%2|4242|/dev/pts/3|zsh|/x\\q|$1|work|@2|editor|0|999|1\n";
  auto panes = remote_facts(row("%1") + bad + "\x1d\nps rows\n", "devbox", std::nullopt);
  ASSERT_EQ(panes.facts.size(), 1u);
  EXPECT_EQ(panes.unreadable, (core::UnreadablePaneRows{1, "3.4"}));
  panes = remote_facts(bad + bad + "\x1d\n", "devbox", std::nullopt);
  EXPECT_TRUE(panes.facts.empty());
  EXPECT_EQ(panes.unreadable, (core::UnreadablePaneRows{2, "3.9"}));
  EXPECT_EQ(RemoteScanOutcome{panes}.state("devbox", "now"),
            (core::RemoteScanState{core::RemoteScanState::Scanned{
                "now", 0,
                "tmux 3.9 on this host answered with 2 pane rows that Tarnwick could not read, so "
                "those panes are missing from the list."}}));
}

// A host tmux that printed each separator as an escape leaves no line that is a row; its
// pane lines, after a login banner, are told as rows that could not be read.
TEST(RemoteFacts, AHostWithNotOneReadableLineIsToldWithItsVersion) {
  std::string escaped = row("%1");
  for (std::size_t at = escaped.find('|'); at != std::string::npos; at = escaped.find('|', at)) {
    escaped.replace(at, 1, "\\174");
  }
  const auto panes =
      remote_facts("Welcome to box\n" + escaped + escaped + "\x1d\n", "devbox", std::nullopt);
  EXPECT_TRUE(panes.facts.empty());
  EXPECT_EQ(panes.unreadable, (core::UnreadablePaneRows{2, "3.4"}));
}

struct RemoteAgentCase {
  const char* why;
  std::string output;
  core::AgentFact want;
};

TEST(RemoteFacts, EachPaneGetsTheAgentOfItsRemoteSubtree) {
  // The pane's shell is pid 4242 (see row()).
  const std::string shell = " 4242  1 4242 Ss pts/3 -zsh\n";
  const RemoteAgentCase cases[] = {
      {"claude under the pane",
       row("%1") + "\x1d\n" + shell + " 4300 4242 4300 S+ pts/3 claude\n",
       {true, AgentKind::ClaudeCode, AgentStatus::Unknown, 0}},
      {"no process part",
       row("%1") + "\x1d\n",
       {true, AgentKind::Unknown, AgentStatus::Unknown, 1}},
      // The far side of a second hop cannot be seen.
      {"ssh under the pane",
       row("%1") + "\x1d\n" + shell + " 4300 4242 4300 S+ pts/3 ssh other\n" +
           " 4400 4300 4400 S ? claude\n",
       {true, AgentKind::Unknown, AgentStatus::Unknown, 1}},
      {"a dead pane with claude still listed",
       row("%1", "1") + "\x1d\n" + shell + " 4300 4242 4300 S+ pts/3 claude\n",
       {true, AgentKind::Unknown, AgentStatus::Unknown, 2}},
  };
  for (const auto& c : cases) {
    auto facts = remote_facts(c.output, "devbox", std::nullopt).facts;
    ASSERT_EQ(facts.size(), 1u) << c.why;
    EXPECT_EQ(facts[0].fact.agent, c.want) << c.why;
  }
}

// A host whose configuration and known-hosts lookups succeed; the scan script answers
// with `script`.
struct ScanHost {
  explicit ScanHost(testing::Reply script, std::string user = "u")
      : fake([=, this](const Call& call) -> exec::Bounded {
          if (call.is_config()) return exited(0, testing::config_output("h", *this->user, "22"));
          if (call.is_keygen()) return exited(0, "h ED25519 SHA256:key\n");
          if (call.is_master_request())
            return exited(255, "", "Control socket connect: No such file");
          return script;
        }),
        user(std::make_shared<std::string>(std::move(user))) {}

  FakeSsh fake;
  std::shared_ptr<std::string> user;
};

TEST(Scan, ScriptExitCodes) {
  struct Case {
    testing::Reply script;
    RemoteScanOutcome want;
  };
  Case cases[] = {
      {exited(3), {RemoteScanOutcome::TmuxMissing{}}},
      {exited(4, "no server running on /tmp/tmux-1000/default"),
       {RemoteScanOutcome::PaneListUnreadable{}}},
      {exited(255, "", "ssh: connect to host h port 22: Connection refused"),
       {RemoteFailureClass::Unreachable}},
      {exited(2), {RemoteFailureClass::RemoteShellUnusable}},
      {testing::timed_out(), {RemoteFailureClass::TimedOut}},
      {exited(0, "motd\n\x1d\n"), {RemoteScanOutcome::Panes{}}},
  };
  for (auto& c : cases) {
    auto masters = SshMasters::create();
    ScanHost host(c.script);
    EXPECT_EQ(scan("devbox", "/c/cm", *masters, host.fake.runner()), c.want);
  }
}

TEST(Scan, RunsTheScriptThroughTheMasterWithTheIdentityOnEveryFact) {
  auto masters = SshMasters::create();
  ScanHost host(exited(0, row("%1") + row("%2") + "\x1d\n"));
  auto outcome = scan("devbox", "/c/cm", *masters, host.fake.runner());
  const auto& panes = std::get<RemoteScanOutcome::Panes>(outcome.value);
  ASSERT_EQ(panes.facts.size(), 2u);
  ASSERT_TRUE(panes.facts[0].host_identity);
  EXPECT_EQ(panes.facts[0].host_identity, panes.facts[1].host_identity);

  auto calls = host.fake.calls();
  const Call& script = calls.back();
  EXPECT_TRUE(script.is_connect());
  EXPECT_EQ(script.args[13], "ControlPath=/c/cm/6edcc19097832755");
  EXPECT_THAT(std::vector<std::string>(script.args.begin() + 20, script.args.end()),
              ElementsAre("--", "devbox", "sh", "-c",
                          "'PATH=\"$PATH:/opt/homebrew/bin:/usr/local/bin\"; export PATH; " +
                              scan_script() + "'",
                          "tarnwick", core::shell_word(tmux::guard_check().format)));
  EXPECT_EQ(masters->in_flight(), 0u);
}

TEST(Scan, MasterIsStoppedUnlessTheLastScanVerifiedTheSameIdentity) {
  auto masters = SshMasters::create();
  ScanHost host(exited(0, row("%1")));
  auto scan_closes = [&] {
    auto before = host.fake.count(&Call::is_master_stop);
    (void)scan("devbox", "/c/cm", *masters, host.fake.runner());
    return host.fake.count(&Call::is_master_stop) - before;
  };
  EXPECT_EQ(scan_closes(), 1u);                               // nothing verified yet
  EXPECT_EQ(scan_closes(), 0u);                               // same identity: the master is kept
  (void)masters->record("devbox", "/c/cm/6edcc19097832755");  // a paste on the alias
  EXPECT_EQ(scan_closes(), 1u);
  EXPECT_EQ(scan_closes(), 0u);
  *host.user = "root";  // the configuration now leads elsewhere
  EXPECT_EQ(scan_closes(), 1u);

  // A failed script run leaves the master unverified.
  ScanHost failing(exited(255, "", "Connection closed by h"));
  (void)scan("devbox", "/c/cm", *masters, failing.fake.runner());
  EXPECT_EQ(masters->verified("devbox"), std::nullopt);
}

TEST(Scan, WithoutIdentityOrControlPath) {
  // No fingerprints: the master is stopped before every scan.
  auto masters = SshMasters::create();
  FakeSsh unknown_keys([](const Call& call) {
    if (call.is_config()) return exited(0, testing::config_output("h", "u", "22"));
    if (call.is_keygen()) return exited(1);
    return exited(0, row("%1"));
  });
  for (int i = 0; i < 2; ++i) (void)scan("devbox", "/c/cm", *masters, unknown_keys.runner());
  EXPECT_EQ(unknown_keys.count(&Call::is_master_stop), 2u);
  auto outcome = scan("devbox", "/c/cm", *masters, unknown_keys.runner());
  EXPECT_EQ(std::get<RemoteScanOutcome::Panes>(outcome.value).facts[0].host_identity, std::nullopt);

  // No control path: never a master exit, and the identity is the same.
  ScanHost shared(exited(0, row("%1")));
  ScanHost unshared(exited(0, row("%1")));
  auto with_path = scan("devbox", "/c/cm", *SshMasters::create(), shared.fake.runner());
  auto without = scan("devbox", std::nullopt, *masters, unshared.fake.runner());
  (void)scan("devbox", std::nullopt, *masters, unshared.fake.runner());
  EXPECT_EQ(unshared.fake.count(&Call::is_master_stop), 0u);
  EXPECT_EQ(std::get<RemoteScanOutcome::Panes>(with_path.value).facts[0].host_identity,
            std::get<RemoteScanOutcome::Panes>(without.value).facts[0].host_identity);
}

TEST(Scan, EarlyFailures) {
  auto masters = SshMasters::create();
  FakeSsh missing_port([](const Call& call) {
    return call.is_config() ? exited(0, "user u\nhostname h\n") : exited(0);
  });
  EXPECT_EQ(scan("devbox", "/c/cm", *masters, missing_port.runner()),
            RemoteScanOutcome{RemoteFailureClass::ConfigInvalid});
  EXPECT_EQ(missing_port.calls().size(), 1u);

  FakeSsh any([](const Call&) { return exited(0); });
  EXPECT_EQ(scan("-oProxyCommand=sh", "/c/cm", *masters, any.runner()),
            RemoteScanOutcome{RemoteFailureClass::ConfigInvalid});
  EXPECT_TRUE(any.calls().empty());

  masters->set_verified("devbox", "0123456789abcdef");
  masters->teardown(
      [](const std::vector<std::string>&, std::chrono::nanoseconds) { return exited(0); });
  ScanHost host(exited(0, row("%1")));
  EXPECT_EQ(scan("devbox", "/c/cm", *masters, host.fake.runner()),
            RemoteScanOutcome{RemoteFailureClass::Unclassified});
  EXPECT_EQ(host.fake.calls().back().is_connect(), false);
}

TEST(ScanLogLine, Words) {
  EXPECT_EQ(scan_log_line("devbox", {RemoteScanOutcome::Panes{}}), "scan devbox: scanned");
  EXPECT_EQ(scan_log_line("devbox", {RemoteScanOutcome::TmuxMissing{}}), "scan devbox: noTmux");
  EXPECT_EQ(scan_log_line("devbox", {RemoteScanOutcome::PaneListUnreadable{}}),
            "scan devbox: paneListUnreadable");
  EXPECT_EQ(scan_log_line("devbox", {RemoteFailureClass::HostKeyChanged}),
            "scan devbox: HostKeyChanged");
}

}  // namespace
}  // namespace tarnwick::transports::ssh
