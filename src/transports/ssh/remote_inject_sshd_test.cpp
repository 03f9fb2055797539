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
#include "support/text.hpp"
#include "tests/ssh/test_sshd.hpp"

namespace tarnwick::transports::ssh {
namespace {

using namespace std::chrono_literals;
using Outcome = core::InjectionOutcome;
using ::testing::HasSubstr;

using testing::kSshTestAccount;

using tarnwick::transports::ssh::testing::TestSshdSuite;

class RemoteInjectSshd : public TestSshdSuite {
 protected:
  static void SetUpTestSuite() {
    start_sshd(kSshTestAccount);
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

  static inline std::string pane_;
  static inline std::optional<core::ServerInstanceId> server_;
  support::SystemClock clock_;
};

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

  // Another server instance, and a pane that does not exist (tmux answers for it with
  // empty fields, which the reader refutes).
  auto other = *server_;
  ++other.start;
  EXPECT_EQ(probe_log_word(probe(pane_, other).reading), "serverInstanceMismatch");
  EXPECT_EQ(probe_log_word(probe("%999").reading), "refuted");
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

}  // namespace
}  // namespace tarnwick::transports::ssh
