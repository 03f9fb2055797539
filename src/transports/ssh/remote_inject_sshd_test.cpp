// Probe, paste and Enter against a private sshd on 127.0.0.1 and the test account's own
// tmux server: a pane running cat is read, pasted into through standard input and sent
// Enter, and the pane's content is read back with capture-pane. Needs root to create the
// account and start sshd.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/exec/run.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/remote_enter.hpp"
#include "src/transports/ssh/remote_paste.hpp"
#include "src/transports/ssh/remote_probe.hpp"
#include "src/transports/ssh/remote_scan.hpp"
#include "src/transports/tmux/guarded_command.hpp"
#include "support/text.hpp"
#include "tests/ssh/test_sshd.hpp"
#include "tests/tmux_releases/tmux_on_path.hpp"

namespace tarnwick::transports::ssh {
namespace {

using namespace std::chrono_literals;
using Outcome = core::InjectionOutcome;
using ::testing::HasSubstr;

using testing::kSshTestSuite;

using tarnwick::transports::ssh::testing::TestSshdSuite;

class RemoteInjectSshd : public TestSshdSuite {
 protected:
  static void SetUpTestSuite() {
    start_sshd(kSshTestSuite);
    if (!sshd().up()) return;
    if (auto failure = start_server()) sshd().fail(*failure);
  }

  // The account's tmux server, with one pane running cat, which pane_ and server_ name;
  // what went wrong, if anything.
  static std::optional<std::string> start_server() {
    auto session = on_host(
        {"tmux", "new-session", "-d", "-s", "twinject", "-x", "120", "-y", "30", "'exec cat'"});
    if (!session.succeeded()) return "tmux did not start on the test host: " + session.stderr;
    pane_ = last_line(
        on_host({"tmux", "display-message", "-p", "-t", "twinject", "'#{pane_id}'"}).stdout);
    auto server =
        last_line(on_host({"tmux", "display-message", "-p", "'#{pid} #{start_time}'"}).stdout);
    auto space = server.find(' ');
    server_.reset();
    if (space != std::string::npos) {
      server_ = core::ServerInstanceId::parse(server.substr(0, space), server.substr(space + 1));
    }
    if (pane_.empty() || !server_) return "could not read the test pane: " + server;
    return std::nullopt;
  }

  // The pid of the server the last probe of the pane saw, which the acts are tied to.
  static std::uint32_t probed() { return server_->pid; }

  // A tmux format of the pane, read on the host.
  static std::string pane_format(const std::string& pane, const std::string& format) {
    return last_line(
        on_host({"tmux", "display-message", "-p", "-t", pane, "'" + format + "'"}).stdout);
  }

  static void TearDownTestSuite() {
    if (sshd().up()) (void)on_host({"tmux", "kill-server"});
    stop_sshd();
  }

  // The host greets every login on standard output; the answer is the last line.
  static std::string last_line(std::string_view output) {
    output = support::trim_white_space(output);
    return std::string(output.substr(output.rfind('\n') + 1));
  }

  // A command of the test's own on the host, as the test account.
  static exec::Bounded on_host(std::vector<std::string> command) {
    return sshd().on_host("tw-ok", command);
  }

  static std::string pane_text() {
    return on_host({"tmux", "capture-pane", "-p", "-J", "-t", pane_}).stdout;
  }

  // The real runner, with ssh reading the test configuration.
  static SshInputRunner runner() { return sshd().input_runner(); }

  RemoteProbeResult probe(const std::string& pane,
                          std::optional<core::ServerInstanceId> server = server_) {
    RemoteProbeInput input{"tw-ok", pane, "cat", server, false, 5s};
    return probe_remote_pane(input, cm_dir_, *masters_, runner(), clock_);
  }

  // The tw-old account, whose "tmux" stands in for an older one: a command there, and its
  // server started with one pane running cat (what went wrong, if anything).
  static exec::Bounded on_old(std::vector<std::string> command) {
    return sshd().on_host("tw-old", command);
  }
  static std::optional<std::string> start_older(const testing::TestSshd::OlderTmux& older) {
    sshd().stand_in(older);
    (void)on_old({"tmux", "kill-server"});
    for (int i = 0; i < 100 && on_old({"tmux", "list-sessions"}).succeeded(); ++i) {
    }
    auto session =
        on_old({"tmux", "new-session", "-d", "-s", "twold", "-x", "120", "-y", "30", "'exec cat'"});
    if (!session.succeeded()) return "tmux did not start for tw-old: " + session.stderr;
    return std::nullopt;
  }
  // Its one pane, as the scan lists it.
  std::optional<core::RemoteSessionFact> scan_older() {
    auto outcome = scan("tw-old", cm_dir_, *masters_, sshd().runner());
    const auto* panes = std::get_if<core::RemoteScanOutcome::Panes>(&outcome.value);
    if (panes == nullptr || panes->facts.size() != 1 || !panes->facts[0].fact.instance) {
      return std::nullopt;
    }
    return panes->facts[0];
  }
  static std::string older_pane_text(const std::string& pane) {
    return on_old({"tmux", "capture-pane", "-p", "-J", "-t", pane}).stdout;
  }

  static inline std::string pane_;
  static inline std::optional<core::ServerInstanceId> server_;
  support::SystemClock clock_;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(RemoteInjectSshd, ProbeObservesThePaneAndItsForeground) {
  auto result = probe(pane_);
  const auto* reading = std::get_if<core::ProbeReading>(&result.reading);
  ASSERT_NE(reading, nullptr) << probe_log_word(result.reading);
  const auto* observation = reading->observation();
  ASSERT_NE(observation, nullptr) << probe_log_word(result.reading);
  EXPECT_EQ(observation->pane_id, pane_);
  EXPECT_EQ(observation->current_command, "cat");
  EXPECT_THAT(observation->tty, HasSubstr("/dev/pts/"));
  EXPECT_EQ(result.foreground, core::ForegroundReading::Matches);

  // Another server instance, and a pane that does not exist: tmux 3.1 refuses to print
  // for it; later releases answer with empty fields, which the reader refutes.
  auto other = *server_;
  ++other.start;
  EXPECT_EQ(probe_log_word(probe(pane_, other).reading), "serverInstanceMismatch");
  EXPECT_EQ(
      probe_log_word(probe("%999").reading),
      tarnwick::testing::tmux_on_path_version().starts_with("3.1") ? "unavailable" : "refuted");
}

TEST_F(RemoteInjectSshd, MultiLinePastesShowOnThePaneAndEnterReachesIt) {
  const std::string payload = "first line of the drop\nsecond line /tmp/img.png";
  EXPECT_EQ(paste_remote("tw-ok", pane_, probed(), "tarnwick-port-request-1", payload, cm_dir_,
                         *masters_, runner()),
            Outcome{Outcome::Performed{}});
  std::string shown = pane_text();
  EXPECT_THAT(shown, HasSubstr("first line of the drop"));
  EXPECT_THAT(shown, HasSubstr("second line /tmp/img.png"));

  // The same text once more: already on the pane, but it arrives again.
  EXPECT_EQ(paste_remote("tw-ok", pane_, probed(), "tarnwick-port-request-2", payload, cm_dir_,
                         *masters_, runner()),
            Outcome{Outcome::Performed{}});
  EXPECT_EQ(send_enter_remote("tw-ok", pane_, probed(), cm_dir_, *masters_, runner()),
            Outcome{Outcome::Performed{}});
  // No buffer of ours is left on the server.
  EXPECT_THAT(on_host({"tmux", "list-buffers"}).stdout,
              ::testing::Not(HasSubstr("tarnwick-port-request")));
}

// A 30 x 3 pane shows an earlier copy of the path wrapped over its top two rows, the
// cursor on the last: the paste scrolls that copy's first row off the screen, and the
// new copy still counts.
TEST_F(RemoteInjectSshd, APasteThatScrollsAnEarlierCopyOffTheScreenIsConfirmed) {
  const std::string path = "/tmp/tarnwick/captures/cap-0123456789.png";
  auto session = on_host({"tmux", "new-session", "-d", "-P", "-F", "'#{pane_id}'", "-s", "twscroll",
                          "-x", "30", "-y", "3", "'printf \"%s\\n\" " + path + "; exec cat'"});
  ASSERT_TRUE(session.succeeded()) << session.stderr;
  const std::string pane = last_line(session.stdout);
  // Once cat runs, the copy is drawn and the cursor waits on the last row.
  std::string seen;
  for (int i = 0; i < 100 && seen != "cat 2"; ++i) {
    seen = last_line(on_host({"tmux", "display-message", "-p", "-t", pane,
                              "'#{pane_current_command} #{cursor_y}'"})
                         .stdout);
  }
  ASSERT_EQ(seen, "cat 2");
  EXPECT_EQ(paste_remote("tw-ok", pane, probed(), "tarnwick-port-request-4", path, cm_dir_,
                         *masters_, runner()),
            Outcome{Outcome::Performed{}});
}

TEST_F(RemoteInjectSshd, PasteIntoAMissingPaneIsRefusedAndLeavesNoBuffer) {
  EXPECT_EQ(paste_remote("tw-ok", "%999", probed(), "tarnwick-port-request-3", "text", cm_dir_,
                         *masters_, runner()),
            Outcome{Outcome::Failed{
                "tmux could not paste the buffer: the remote tmux refused the paste"}});
  EXPECT_EQ(send_enter_remote("tw-ok", "%999", probed(), cm_dir_, *masters_, runner()),
            Outcome{Outcome::Failed{"the remote tmux refused the Enter"}});
  EXPECT_THAT(on_host({"tmux", "list-buffers"}).stdout,
              ::testing::Not(HasSubstr("tarnwick-port-request")));
}

// A pane kept after its program ended (remain-on-exit): tmux 3.3a's server exits when a
// dead pane is pasted into, closing every session of the host. The paste is held back
// inside the host's tmux; the server and its sessions stay, and no buffer is left.
TEST_F(RemoteInjectSshd, ADeadPaneGetsNothingAndTheServerStays) {
  auto session = on_host({"tmux", "new-session", "-d", "-P", "-F", "'#{pane_id}'", "-s", "twdead",
                          "-x", "80", "-y", "24", "'read line; exit 0'"});
  ASSERT_TRUE(session.succeeded()) << session.stderr;
  const std::string pane = last_line(session.stdout);
  ASSERT_TRUE(
      on_host({"tmux", "set-option", "-w", "-t", pane, "remain-on-exit", "on"}).succeeded());
  ASSERT_TRUE(on_host({"tmux", "send-keys", "-t", pane, "x", "Enter"}).succeeded());
  std::string dead;
  for (int i = 0; i < 100 && dead != "1"; ++i) dead = pane_format(pane, "#{pane_dead}");
  ASSERT_EQ(dead, "1");

  EXPECT_EQ(paste_remote("tw-ok", pane, probed(), "tarnwick-port-request-5", "/tmp/shot.png",
                         cm_dir_, *masters_, runner()),
            (Outcome{Outcome::Failed{"tmux could not paste the buffer: the pane's program has "
                                     "exited, so nothing was pasted into it",
                                     core::HeldBack::PaneDead}}));
  exec::Bounded sessions = on_host({"tmux", "list-sessions", "-F", "'#{session_name}'"});
  EXPECT_TRUE(sessions.succeeded()) << sessions.stderr;
  EXPECT_THAT(sessions.stdout, HasSubstr("twinject"));
  EXPECT_THAT(on_host({"tmux", "list-buffers"}).stdout,
              ::testing::Not(HasSubstr("tarnwick-port-request")));
  (void)on_host({"tmux", "kill-session", "-t", "twdead"});
}

// The host's server is restarted after the probe: the new one shows its own cat in a pane
// of the same id. It gets nothing, not the payload in a buffer, not the paste, not Enter;
// probed again, it is the server the acts go to.
TEST_F(RemoteInjectSshd, AServerStartedAfterTheProbeGetsNothing) {
  ASSERT_EQ(probe_log_word(probe(pane_).reading), "observed");
  const std::uint32_t seen = probed();
  const std::string pane = pane_;
  (void)on_host({"tmux", "kill-server"});
  for (int i = 0; i < 100 && on_host({"tmux", "list-sessions"}).succeeded(); ++i) {
  }
  ASSERT_EQ(start_server(), std::nullopt);
  ASSERT_EQ(pane_, pane);
  ASSERT_NE(probed(), seen);

  const std::string held =
      "another tmux server now answers on that socket, so nothing was sent to it";
  EXPECT_EQ(paste_remote("tw-ok", pane, seen, "tarnwick-port-request-6", "/tmp/shot.png", cm_dir_,
                         *masters_, runner()),
            (Outcome{Outcome::Failed{"tmux could not set the paste buffer: " + held,
                                     core::HeldBack::AnotherServer}}));
  EXPECT_EQ(send_enter_remote("tw-ok", pane, seen, cm_dir_, *masters_, runner()),
            (Outcome{Outcome::Failed{"tmux could not press Enter in the pane: " + held,
                                     core::HeldBack::AnotherServer}}));
  EXPECT_THAT(pane_text(), ::testing::Not(HasSubstr("shot.png")));
  EXPECT_EQ(pane_format(pane, "#{cursor_y}"), "0");
  EXPECT_THAT(on_host({"tmux", "list-buffers"}).stdout,
              ::testing::Not(HasSubstr("tarnwick-port-request")));

  ASSERT_EQ(probe_log_word(probe(pane).reading), "observed");
  EXPECT_EQ(paste_remote("tw-ok", pane, probed(), "tarnwick-port-request-7", "/tmp/shot.png",
                         cm_dir_, *masters_, runner()),
            Outcome{Outcome::Performed{}});
}

// A host whose tmux reports 2.6 and does not know "#{&&:...}" (it expands it to nothing,
// or passes it through as text): the scan finds that it evaluates the guard, and the paste
// lands once, then Enter.
TEST_F(RemoteInjectSshd, OnATmuxWithoutTheAndOperatorThePasteLandsOnce) {
  for (const char* way : {"nothing", "text"}) {
    SCOPED_TRACE(way);
    ASSERT_EQ(start_older({"2.6", {{"&&", way}}}), std::nullopt);
    auto fact = scan_older();
    ASSERT_TRUE(fact);
    EXPECT_EQ(fact->fact.server_version, "2.6");
    EXPECT_EQ(fact->guard, core::GuardCheckAnswer::Evaluated);
    const std::string path = std::string("/tmp/older-") + way + ".png";
    EXPECT_EQ(paste_remote("tw-old", fact->fact.id, fact->fact.instance->pid,
                           "tarnwick-port-request-20", path, cm_dir_, *masters_, runner()),
              Outcome{Outcome::Performed{}});
    EXPECT_EQ(occurrences(older_pane_text(fact->fact.id), path), 1u);
    EXPECT_EQ(send_enter_remote("tw-old", fact->fact.id, fact->fact.instance->pid, cm_dir_,
                                *masters_, runner()),
              Outcome{Outcome::Performed{}});
    EXPECT_THAT(on_old({"tmux", "list-buffers"}).stdout,
                ::testing::Not(HasSubstr("tarnwick-port-request")));
  }
  (void)on_old({"tmux", "kill-server"});
}

// The host's tmux server is killed between the scan's pane list and its check of the
// guard, as a server killed and started again at that moment is: the panes are listed, and
// the check got no answer, which says nothing of what that tmux can evaluate.
TEST_F(RemoteInjectSshd, AServerGoneAtTheGuardCheckLeavesTheCheckUnanswered) {
  ASSERT_EQ(start_older({"3.3a", {}, "display-message"}), std::nullopt);
  auto fact = scan_older();
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->fact.server_version, "3.3a");
  EXPECT_EQ(fact->guard, core::GuardCheckAnswer::Unanswered);
  sshd().stand_in({"3.3a", {}});
}

// The host's tmux server is replaced after the scan, by one with a pane of the same id.
// A tmux that knows "==" holds the acts back from it and says why. One that does not,
// whether it expands the operators to nothing or passes them through as text, was found
// by the scan not to evaluate the guard; its guard holds every act back, on the new
// server as on the one the scan saw, and says that it could not judge.
TEST_F(RemoteInjectSshd, AnOlderTmuxTypesNothingIntoAReplacedServer) {
  using core::HeldBack;
  struct Case {
    const char* why;
    testing::TestSshd::OlderTmux older;
    core::GuardCheckAnswer guard;
    HeldBack held;
  };
  const Case cases[] = {
      {"2.6, passing \"&&\" through as text",
       {"2.6", {{"&&", "text"}}},
       core::GuardCheckAnswer::Evaluated,
       HeldBack::AnotherServer},
      {"2.5, passing both through as text",
       {"2.5", {{"==", "text"}, {"&&", "text"}}},
       core::GuardCheckAnswer::Misread,
       HeldBack::Unjudged},
      {"2.5, expanding both to nothing",
       {"2.5", {{"==", "nothing"}, {"&&", "nothing"}}},
       core::GuardCheckAnswer::Misread,
       HeldBack::Unjudged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(start_older(c.older), std::nullopt);
    auto seen = scan_older();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->fact.server_version, c.older.version);
    EXPECT_EQ(seen->guard, c.guard);
    ASSERT_EQ(start_older(c.older), std::nullopt);
    auto now = scan_older();
    ASSERT_TRUE(now);
    ASSERT_EQ(now->fact.id, seen->fact.id);
    ASSERT_NE(now->fact.instance->pid, seen->fact.instance->pid);

    const std::string pane = seen->fact.id;
    const std::string held(tmux::held_back_evidence(c.held));
    EXPECT_EQ(paste_remote("tw-old", pane, seen->fact.instance->pid, "tarnwick-port-request-21",
                           "/tmp/replaced.png", cm_dir_, *masters_, runner()),
              (Outcome{Outcome::Failed{"tmux could not set the paste buffer: " + held, c.held}}));
    EXPECT_EQ(
        send_enter_remote("tw-old", pane, seen->fact.instance->pid, cm_dir_, *masters_, runner()),
        (Outcome{Outcome::Failed{"tmux could not press Enter in the pane: " + held, c.held}}));
    if (c.guard != core::GuardCheckAnswer::Evaluated) {
      // Not even on the server it is tied to.
      EXPECT_EQ(paste_remote("tw-old", pane, now->fact.instance->pid, "tarnwick-port-request-22",
                             "/tmp/replaced.png", cm_dir_, *masters_, runner()),
                (Outcome{Outcome::Failed{"tmux could not set the paste buffer: " + held, c.held}}));
    }
    EXPECT_THAT(older_pane_text(pane), ::testing::Not(HasSubstr("replaced.png")));
    EXPECT_THAT(on_old({"tmux", "list-buffers"}).stdout,
                ::testing::Not(HasSubstr("tarnwick-port-request")));
  }
  (void)on_old({"tmux", "kill-server"});
}

}  // namespace
}  // namespace tarnwick::transports::ssh
