// A whole Drop into a tmux pane on an SSH host: a private sshd on 127.0.0.1 and a test
// account whose tmux server runs `cat` in a pane with a client attached. The images are
// staged on the host and the remote path is typed. Needs root to create the account and
// start sshd.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/scan_lane.hpp"
#include "src/transports/ssh/ssh_runner.hpp"
#include "support/one_pixel_png.hpp"
#include "support/test_folder.hpp"
#include "support/text.hpp"
#include "tests/ssh/test_sshd.hpp"
#include "tests/tmux_releases/tmux_on_path.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {
namespace {

using namespace std::chrono_literals;
using core::DropStage;
using ::testing::HasSubstr;

// The script makes this suite's account and, for the alias tw-stage, "<account>-stage",
// whose logins print no banner.
constexpr const char* kSuite = "drop";
constexpr const char* kAlias = "tw-stage";

class WholeDropSsh : public transports::ssh::testing::TestSshdSuite {
 protected:
  static void SetUpTestSuite() {
    start_sshd(kSuite);
    if (!sshd().up()) return;
    // The account's tmux server with one pane running cat, and a client attached to it
    // from a pane of a second server of the same account.
    auto session = on_host(
        {"tmux", "new-session", "-d", "-s", "twdrop", "-x", "120", "-y", "30", "'exec cat'"});
    if (!session.succeeded()) {
      sshd().fail("tmux did not start on the test host: " + session.stderr);
      return;
    }
    auto outer = on_host({"tmux", "-L", "twouter", "new-session", "-d", "-x", "120", "-y", "30",
                          "'env -u TMUX tmux attach-session -t twdrop'"});
    if (!outer.succeeded()) {
      sshd().fail("the outer tmux did not start on the test host: " + outer.stderr);
      return;
    }
    for (int i = 0; i < 100 && on_host({"tmux", "list-clients"}).stdout.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    if (on_host({"tmux", "list-clients"}).stdout.empty()) sshd().fail("no client attached");
    pane_ = std::string(support::trim_white_space(
        on_host({"tmux", "display-message", "-p", "-t", "twdrop", "'#{pane_id}'"}).stdout));
  }

  static void TearDownTestSuite() {
    if (sshd().up()) {
      (void)on_host({"tmux", "-L", "twouter", "kill-server"});
      (void)on_host({"tmux", "kill-server"});
    }
    stop_sshd();
  }

  void TearDown() override {
    harness_.stop();
    TestSshdSuite::TearDown();
  }

  // A command of the test's own on the host, as the staging account.
  static exec::Bounded on_host(std::vector<std::string> command) {
    return sshd().on_host(kAlias, command);
  }
  static std::string pane_text() {
    return tarnwick::testing::without_trailing_blanks(
        on_host({"tmux", "capture-pane", "-p", "-J", "-t", pane_}).stdout);
  }

  // The real runners, with ssh reading the test configuration.
  static transports::ssh::SshInputRunner input_runner() { return sshd().input_runner(); }
  static transports::ssh::SshRunner scan_runner() { return sshd().runner(); }

  // The tw-old account, whose "tmux" stands in for an older one (`older`): its server
  // with one pane running cat and a client attached, as for the staging account, scanned;
  // the pane's fact, none when the scan did not list it.
  std::optional<core::RemoteSessionFact> older_host(
      const transports::ssh::testing::TestSshd::OlderTmux& older) {
    sshd().stand_in(older);
    clear_older_host();
    auto session = sshd().on_host("tw-old", {"tmux", "new-session", "-d", "-s", "twold", "-x",
                                             "120", "-y", "30", "'exec cat'"});
    if (!session.succeeded()) return std::nullopt;
    auto outer =
        sshd().on_host("tw-old", {"tmux", "-L", "twouter", "new-session", "-d", "-x", "120", "-y",
                                  "30", "'env -u TMUX tmux attach-session -t twold'"});
    if (!outer.succeeded()) return std::nullopt;
    for (int i = 0; i < 100 && sshd().on_host("tw-old", {"tmux", "list-clients"}).stdout.empty();
         ++i) {
      std::this_thread::sleep_for(50ms);
    }
    auto hosts = transports::ssh::scan_hosts({"tw-old"}, cm_dir_, masters_, scan_runner());
    const auto* panes = hosts.size() == 1
                            ? std::get_if<core::RemoteScanOutcome::Panes>(&hosts[0].second.value)
                            : nullptr;
    if (panes == nullptr || panes->facts.size() != 1) return std::nullopt;
    return panes->facts[0];
  }
  // Starts the back end with the tw-old host configured and `fact` in its registry, as a
  // scan report would leave it; the pane's key.
  std::optional<core::SessionKey> start_with(const core::RemoteSessionFact& fact) {
    core::Settings settings;
    settings.remote_hosts = {
        core::RemoteHostConfig{"tw-old", std::string("Old box"), harness_.clock()->now()}};
    std::optional<core::SessionKey> key;
    auto started = harness_.start(settings, [&](core::CoreState& state) {
      remotely_scanned({fact})(state);
      for (const auto& row : state.snapshot.sessions) {
        if (row.key.id == "sshTmux:tw-old:" + fact.fact.id) key = row.key;
      }
    });
    if (!started) return std::nullopt;
    harness_.start_ssh(cm_dir_, masters_, input_runner());
    return key;
  }
  static void clear_older_host() {
    (void)sshd().on_host("tw-old", {"tmux", "-L", "twouter", "kill-server"});
    (void)sshd().on_host("tw-old", {"tmux", "kill-server"});
  }
  static std::string older_pane_text(const std::string& pane) {
    return tarnwick::testing::without_trailing_blanks(
        sshd().on_host("tw-old", {"tmux", "capture-pane", "-p", "-J", "-t", pane}).stdout);
  }

  static inline std::string pane_;
  support::TestFolder folder_;
  // The machine may be busy: every deadline of the back end, the 5 s of a remote paste
  // among them, lasts ten times as long.
  WholeDropHarness harness_{folder_.path(), 10};
};

TEST_F(WholeDropSsh, AttachAndSendStagesTheImageAndTypesItsRemotePath) {
  // The remote scan lane's own look at the host lists the pane. The core has no message
  // for remote scan reports yet, so the result goes into its registry before the actor
  // runs.
  auto hosts = transports::ssh::scan_hosts({kAlias}, cm_dir_, masters_, scan_runner());
  ASSERT_EQ(hosts.size(), 1u);
  const auto* panes = std::get_if<core::RemoteScanOutcome::Panes>(&hosts[0].second.value);
  ASSERT_NE(panes, nullptr) << "the remote scan found no pane list";

  core::Settings settings;
  settings.attach_and_send_enabled = true;
  settings.remote_hosts = {core::RemoteHostConfig{kAlias, std::nullopt, harness_.clock()->now()}};
  std::optional<core::SessionKey> key;
  auto started = harness_.start(settings, [&](core::CoreState& state) {
    remotely_scanned(panes->facts)(state);
    for (const auto& row : state.snapshot.sessions) {
      if (row.key.id == std::string("sshTmux:") + kAlias + ":" + pane_) key = row.key;
    }
  });
  ASSERT_TRUE(started.has_value()) << started.error();
  harness_.start_ssh(cm_dir_, masters_, input_runner());
  ASSERT_TRUE(key.has_value()) << "the remote scan did not list the pane";

  auto drop = harness_.begin_drop();
  ASSERT_TRUE(drop.has_value()) << drop.error();
  const std::string id = drop->drop_id;
  auto chosen = harness_.choose_target(core::DropIntent::AttachAndSend, *key,
                                       context_for(drop->capture_path));
  ASSERT_TRUE(chosen.has_value()) << chosen.error();

  // The images go up first; the pane runs no agent the scan recognised, so the core then
  // asks before it sends.
  auto paused = harness_.wait_for(
      [](const core::AppSnapshot& s) {
        return !s.active_drop || s.active_drop->stage == DropStage::AwaitingConfirm ||
               s.active_drop->stage == DropStage::Failed;
      },
      30s);
  ASSERT_TRUE(paused && paused->active_drop);
  ASSERT_EQ(paused->active_drop->stage, DropStage::AwaitingConfirm)
      << paused->active_drop->to_json().dump();
  ASSERT_TRUE(paused->active_drop->confirmation);
  EXPECT_EQ(paused->active_drop->confirmation->status, "Unknown");
  ASSERT_EQ(paused->remote_host_health.size(), 1u);
  EXPECT_FALSE(paused->remote_host_health[0].last_failure.has_value());
  EXPECT_THAT(pane_text(), ::testing::Not(HasSubstr(".cache/tarnwick/staging")));

  ASSERT_EQ(harness_.handle().confirm_drop(paused->active_drop->confirmation->id,
                                           harness_.clock()->now()),
            true);
  auto settled =
      harness_.wait_for([](const core::AppSnapshot& s) { return !s.active_drop.has_value(); }, 30s);
  ASSERT_TRUE(settled) << "the Drop did not settle";

  // The remote path, typed and submitted: cat echoes the line.
  const std::string prefix = "Analyze this screenshot and help me address the issue: ";
  std::string text;
  for (int i = 0; i < 50; ++i) {
    text = pane_text();
    if (text.find(prefix) != text.rfind(prefix)) break;
    std::this_thread::sleep_for(100ms);
  }
  const auto at = text.find(prefix);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at, text.find('\n', at) - at);
  const std::string remote_path = line.substr(prefix.size());
  EXPECT_THAT(remote_path,
              ::testing::MatchesRegex(
                  "/home/[^/]+/\\.cache/tarnwick/staging/[0-9a-f]{32}/001-[0-9a-f]+\\.png"));
  EXPECT_THAT(text, HasSubstr(line + "\n" + line));
  EXPECT_EQ(on_host({"cat", remote_path}).stdout, support::one_pixel_png());

  const std::string history = harness_.history_naming(id);
  EXPECT_THAT(history, HasSubstr("\"dropId\":\"" + id + "\""));
  EXPECT_THAT(history, HasSubstr("\"action\":\"attachAndSend\""));
  EXPECT_THAT(history, HasSubstr("\"result\":\"done\""));
  // The staged folder is in the staging index.
  EXPECT_THAT(harness_.read_data_file("remote-staging-index.json"),
              HasSubstr(remote_path.substr(remote_path.find("staging/") + 8, 32)));
}

// A host whose tmux reports 2.6 and does not know "#{&&:...}": the Drop stages the image
// and its remote path lands in the pane once.
TEST_F(WholeDropSsh, ADropToAHostWhoseTmuxReports26LandsOnce) {
  auto fact = older_host({"2.6", {{"&&", "nothing"}}});
  ASSERT_TRUE(fact) << "the remote scan did not list the pane of tw-old";
  EXPECT_EQ(fact->fact.server_version, "2.6");
  auto key = start_with(*fact);
  ASSERT_TRUE(key) << "the core did not list the pane of tw-old";

  auto drop = harness_.begin_drop();
  ASSERT_TRUE(drop.has_value()) << drop.error();
  auto chosen =
      harness_.choose_target(core::DropIntent::AttachOnly, *key, context_for(drop->capture_path));
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  // The pane runs no agent the scan recognised: every pause is confirmed, as by the user.
  for (int pauses = 0; pauses < 4; ++pauses) {
    auto now = harness_.wait_for(
        [&](const core::AppSnapshot& s) {
          return !s.active_drop || s.active_drop->confirmation.has_value() ||
                 s.active_drop->stage == DropStage::Failed;
        },
        30s);
    ASSERT_TRUE(now) << "the Drop did not settle";
    if (!now->active_drop) break;
    ASSERT_NE(now->active_drop->stage, DropStage::Failed) << now->active_drop->to_json().dump();
    ASSERT_TRUE(harness_.handle().confirm_drop(now->active_drop->confirmation->id,
                                               harness_.clock()->now()));
  }
  EXPECT_THAT(harness_.history_naming(drop->drop_id), HasSubstr("\"result\":\"done\""));

  const std::string text = older_pane_text(fact->fact.id);
  const auto at = text.find("/.cache/tarnwick/staging/");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("/.cache/tarnwick/staging/", at + 1), std::string::npos) << text;
  clear_older_host();
}

// A host whose tmux does not know "==" either could not evaluate the guard of the acts
// when it was scanned: the choice is refused before anything is uploaded, with the
// version the host's tmux reported and what to do.
TEST_F(WholeDropSsh, ADropToAHostWhoseTmuxCannotEvaluateTheGuardIsRefusedBeforeTheUpload) {
  auto fact = older_host({"2.5", {{"==", "nothing"}, {"&&", "nothing"}}});
  ASSERT_TRUE(fact) << "the remote scan did not list the pane of tw-old";
  EXPECT_EQ(fact->guard, core::GuardCheckAnswer::Misread);
  auto key = start_with(*fact);
  ASSERT_TRUE(key) << "the core did not list the pane of tw-old";

  // The account keeps what earlier Drops staged there.
  auto staged = [] { return sshd().on_host("tw-old", {"ls", "-A", ".cache/tarnwick/staging"}); };
  const std::string staged_before = staged().stdout;
  auto drop = harness_.begin_drop();
  ASSERT_TRUE(drop.has_value()) << drop.error();
  auto chosen =
      harness_.choose_target(core::DropIntent::AttachOnly, *key, context_for(drop->capture_path));
  ASSERT_FALSE(chosen.has_value());
  EXPECT_THAT(chosen.error(),
              HasSubstr("The tmux on Old box (tw-old) reports version 2.5 and could not evaluate "
                        "the check that keeps Tarnwick's text out of a session you did not "
                        "pick, so Tarnwick will not paste there."));
  // The Drop waits for another target; nothing went to the host.
  auto now =
      harness_.wait_for([](const core::AppSnapshot& s) { return s.active_drop.has_value(); });
  ASSERT_TRUE(now && now->active_drop);
  EXPECT_EQ(now->active_drop->stage, DropStage::Captured);
  EXPECT_EQ(staged().stdout, staged_before);
  EXPECT_THAT(older_pane_text(fact->fact.id), ::testing::Not(HasSubstr(".png")));
  clear_older_host();
}

// A host whose tmux server was gone when the scan checked the guard (killed, or killed and
// started again, between the pane list and the check): the choice is not refused as an
// older tmux but says that the host is being scanned again, and nothing goes to the host.
TEST_F(WholeDropSsh, ADropToAHostWhoseGuardCheckGotNoAnswerIsRefusedUntilItIsScannedAgain) {
  auto fact = older_host({"3.3a", {}, "display-message"});
  ASSERT_TRUE(fact) << "the remote scan did not list the pane of tw-old";
  EXPECT_EQ(fact->guard, core::GuardCheckAnswer::Unanswered);
  auto key = start_with(*fact);
  ASSERT_TRUE(key) << "the core did not list the pane of tw-old";

  auto staged = [] { return sshd().on_host("tw-old", {"ls", "-A", ".cache/tarnwick/staging"}); };
  const std::string staged_before = staged().stdout;
  auto drop = harness_.begin_drop();
  ASSERT_TRUE(drop.has_value()) << drop.error();
  auto chosen =
      harness_.choose_target(core::DropIntent::AttachOnly, *key, context_for(drop->capture_path));
  ASSERT_FALSE(chosen.has_value());
  EXPECT_THAT(chosen.error(),
              HasSubstr("Tarnwick could not check the tmux on Old box (tw-old) just now, so it "
                        "will not paste there yet. It is scanning that host again."));
  auto now =
      harness_.wait_for([](const core::AppSnapshot& s) { return s.active_drop.has_value(); });
  ASSERT_TRUE(now && now->active_drop);
  EXPECT_EQ(now->active_drop->stage, DropStage::Captured);
  EXPECT_EQ(staged().stdout, staged_before);
  sshd().stand_in({"3.3a", {}});
  clear_older_host();
}

}  // namespace
}  // namespace tarnwick::whole_drop
