/*
 * Tests for pasting a text and pressing Enter in a tmux pane on a remote host over ssh, with the
 * ssh process replaced by a fake runner that records the call and returns a canned reply. The
 * first tests cover how a paste script's output is read back. The next ones call the paste and
 * Enter functions directly and map exit codes, output and stderr to the outcome shown to the user.
 * The last ones start the probe and act lanes, feed them through bounded queues and inspect what
 * they report and log. The lanes work on their own threads, so those tests close the queues and
 * let the lanes end before reading what was collected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/model/remote_hosts/shell_word.hpp"
#include "src/transports/ssh/fake_ssh_runner.hpp"
#include "src/transports/ssh/paste_captures.hpp"
#include "src/transports/ssh/remote_enter.hpp"
#include "src/transports/ssh/remote_injection_lanes.hpp"
#include "src/transports/ssh/remote_paste.hpp"
#include "src/transports/ssh/remote_tmux_scripts.hpp"
#include "src/transports/tmux/guarded_command.hpp"

namespace tarnwick::transports::ssh {
namespace {

using namespace std::chrono_literals;
using Outcome = core::InjectionOutcome;
using testing::exited;
using ::testing::HasSubstr;
using testing::Reply;

// The expected log text in the left-buffer test spells this name out, so the two change together.
constexpr std::string_view kBuffer = "tarnwick-port-request-7";
// Two lines, 25 bytes. The word on the second line serves as a tracer: finding it among the ssh
// arguments would mean that the payload leaked onto the command line.
const std::string kPayload = "look at /tmp/a.png\nplease";

// The paste script's output: the before slot (none: the capture failed) and the
// read-back captures.
std::string paste_output(const std::optional<std::string>& before,
                         const std::vector<std::string>& readbacks) {
  // The record separator after the before slot tells an empty pane from a failed capture: an empty
  // string yields marker, "\x1e\n", while nullopt yields the bare marker. A before of "$\n" with
  // one read-back "x\n" gives marker, "$\n", "\x1e\n", marker, "x\n".
  std::string out(kSectionMarker);
  if (before) out += *before + "\x1e\n";
  for (const auto& capture : readbacks) out += std::string(kSectionMarker) + capture;
  return out;
}

// Stands in for ssh: it gives the same reply to each call and keeps the arguments and standard
// input for the assertions. The two vectors have no lock, so a test that hands the runner to the
// lanes may let just one lane reach it at a time.
struct ActRuns {
  explicit ActRuns(Reply reply) : reply(std::move(reply)) {}
  Reply reply;
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> inputs;

  // The closure holds a pointer to this object, which therefore has to outlive whatever keeps the
  // runner, including the lanes' threads.
  SshInputRunner runner() {
    return [this](const std::vector<std::string>& args, std::string_view input,
                  std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel) {
      // Both kinds of act have to run with a five-second limit and a cancel flag; checking it here
      // covers each test that uses this runner.
      EXPECT_EQ(timeout, 5s);
      EXPECT_NE(cancel, nullptr);
      calls.push_back(args);
      inputs.emplace_back(input);
      return exec::Bounded(reply);
    };
  }
};

// The teardown gets a runner that just answers exit 0, so no ssh process is started. Acts given
// the result have to refuse because the program is quitting.
std::shared_ptr<SshMasters> torn_down() {
  auto masters = SshMasters::create();
  masters->teardown([](const std::vector<std::string>&, std::chrono::nanoseconds) {
    return exec::Bounded(exited(0));
  });
  return masters;
}

TEST(RemotePasteReadback, CountsTextAlreadyOnScreen) {
  // The payload as a pane would show it after a prompt, containing it exactly once; the cases
  // below build on that count.
  const std::string shown = "$ look at /tmp/a.png\nplease\n";
  struct Case {
    std::string name;
    std::string output;
    bool want;
  };
  // A paste counts as arrived when a read-back holds the text more often than the before capture
  // did. With one copy before, one copy afterwards proves nothing, while two copies do. Line
  // breaks and indentation that the pane adds must not hide the text, so "a.p", "ng" and "please"
  // on separate rows still match. A pasted-text placeholder is accepted as well, but it needs a
  // before capture to show that it is new.
  const std::vector<Case> cases = {
      {"arrives on an empty pane", paste_output("$\n", {"$\n", shown}), true},
      {"already on screen, nothing new", paste_output(shown, {shown, shown}), false},
      {"already on screen, arrives once more", paste_output(shown, {shown, shown + shown}), true},
      {"wrapped with indented rows", paste_output("", {"look at /tmp/a.p\n   ng\n   please\n"}),
       true},
      {"placeholder without a before-capture",
       paste_output(std::nullopt, {"[Pasted text #1 +1 lines]\n"}), false},
      {"placeholder that is new", paste_output("", {"[Pasted text #1 +1 lines]\n"}), true},
      {"no read-back captures", paste_output("", {}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_remote_paste(c.output, kPayload), c.want) << c.name;
  }
  // Checks the parser on its own: the captures come back in script order, with their line ends
  // kept and the separator removed.
  auto captures = read_paste_captures(paste_output("before\n", {"one\n", "two\n"}));
  EXPECT_EQ(captures, (PasteCaptures{"before\n", {"one\n", "two\n"}}));
  EXPECT_EQ(read_paste_captures(paste_output(std::nullopt, {"one\n"})).before, std::nullopt);
}

// The payload goes on standard input; the arguments are the plain tokens, then the guard
// words of the load, the paste and the deletion, each quoted as one shell word.
TEST(RemotePaste, SendsThePayloadOnStandardInputOnlyAndTheGuardsAsWords) {
  auto masters = SshMasters::create();
  // Exit 0 with the payload on a pane that was empty before is the plain success path.
  ActRuns runs(exited(0, paste_output("", {kPayload + "\n"})));
  EXPECT_EQ(
      paste_remote("devbox", "%3", 4242, kBuffer, kPayload, std::nullopt, *masters, runs.runner()),
      Outcome{Outcome::Performed{}});
  ASSERT_EQ(runs.calls.size(), 1u);
  EXPECT_EQ(runs.inputs[0], kPayload);
  const auto& args = runs.calls[0];
  // The tail is one script argument, four plain tokens and nine guard words, 14 in all. Stopping
  // here if there are fewer keeps the iterator arithmetic below inside the vector.
  ASSERT_GE(args.size(), 14u);
  // A substring search, because the script may sit inside a longer argument.
  EXPECT_NE(args[args.size() - 14].find(kPasteScript), std::string::npos);
  const std::string buffer(kBuffer);
  // Loading and deleting concern a buffer, which belongs to the tmux server and not to a pane, so
  // their guards carry the process id and an empty pane. The paste guard names the pane too.
  const tmux::GuardWords load = tmux::guard_words({"load-buffer", "-b", buffer, "-"}, {4242, ""});
  const tmux::GuardWords paste =
      tmux::guard_words({"paste-buffer", "-p", "-b", buffer, "-t", "%3"}, {4242, "%3"});
  const tmux::GuardWords deletion = tmux::guard_words({"delete-buffer", "-b", buffer}, {4242, ""});
  // The payload's length goes along with a minus sign in front, here "-25", so the expected value
  // follows kPayload when that changes.
  std::vector<std::string> expected = {"tarnwick", buffer, "%3",
                                       "-" + std::to_string(kPayload.size())};
  // The order is part of the contract with the script, which receives its arguments by position:
  // load, paste, deletion, and within each the condition, the command and the held-back command.
  for (const auto* guarded : {&load, &paste, &deletion}) {
    for (const auto* word : {&guarded->condition, &guarded->command, &guarded->held_back}) {
      expected.push_back(core::shell_word(*word));
    }
  }
  // Spelled out to pin the format itself, since the comparison below would pass with any condition
  // guard_words happens to build. It yields 1 when the server's process id is 4242 and the pane is
  // not dead, otherwise 0; the comparison of 0 with 1 is false here, so the pane_dead test
  // decides.
  EXPECT_EQ(paste.condition, "#{?#{==:#{pid},4242},#{?#{==:0,1},0,#{?pane_dead,0,1}},0}");
  EXPECT_EQ(std::vector<std::string>(args.end() - 13, args.end()), expected);
  for (const auto& arg : args) EXPECT_EQ(arg.find("please"), std::string::npos) << arg;
}

TEST(RemotePaste, OutcomeByRunResult) {
  const std::string arrived = paste_output("", {kPayload + "\n"});
  // Two read-backs, both empty: the script looked and the text was not there.
  const std::string missing = paste_output("", {"", ""});
  struct Case {
    Reply reply;
    Outcome want;
  };
  // The exit code says how far the script came. Codes 3, 4 and 8 end before a buffer is set, so
  // they are plain failures. With 5 and 9 the paste did not happen but the buffer was deleted,
  // again a failure. With 7, 10 and 11 the buffer was set and not deleted, so the result is
  // partial. Codes 6 and 12 follow a paste that tmux accepted, and the read-back decides. The last
  // field is true in the rows for 7 and 10, where a running server still holds the buffer.
  const std::vector<Case> cases = {
      {exited(0, missing),
       Outcome{Outcome::Unconfirmed{"tmux accepted the paste, and the text had not appeared on "
                                    "the pane by the time Tarnwick had to answer"}}},
      {exited(3),
       Outcome{Outcome::Failed{"tmux is not on the remote host's non-interactive PATH"}}},
      {exited(4), Outcome{Outcome::Failed{"the remote tmux could not load the paste buffer"}}},
      {exited(5, paste_output("", {})),
       Outcome{
           Outcome::Failed{"tmux could not paste the buffer: the remote tmux refused the paste"}}},
      // The text is in the pane: the paste is done, and the buffer left is logged.
      {exited(6, arrived), Outcome{Outcome::Performed{}}},
      {exited(7),
       Outcome{Outcome::PartiallyPerformed{
           "set the paste buffer",
           "tmux could not paste the buffer (the remote tmux refused the paste), and could not "
           "delete it either: the remote tmux could not delete the paste buffer",
           true}}},
      // The guard held the load back: another server answers.
      {exited(8, paste_output("", {"tarnwick-held-back server\n"})),
       Outcome{Outcome::Failed{"tmux could not set the paste buffer: another tmux server now "
                               "answers on that socket, so nothing was sent to it",
                               core::HeldBack::AnotherServer}}},
      // A host's tmux that could not evaluate the guard held it back too.
      {exited(8, paste_output("", {"tarnwick-held-back unjudged\n"})),
       Outcome{Outcome::Failed{"tmux could not set the paste buffer: that tmux could not "
                               "evaluate the check that ties each command to the server and "
                               "pane Tarnwick looked at, so nothing was sent to it",
                               core::HeldBack::Unjudged}}},
      // It held the paste back, the pane's program having exited (the pane before the paste
      // may show anything); the buffer was deleted, or could not be.
      {exited(9, paste_output("tarnwick-held-back server\n", {"tarnwick-held-back dead\n"})),
       Outcome{Outcome::Failed{"tmux could not paste the buffer: the pane's program has exited, "
                               "so nothing was pasted into it",
                               core::HeldBack::PaneDead}}},
      {exited(10, paste_output("", {"tarnwick-held-back dead\n"})),
       Outcome{Outcome::PartiallyPerformed{
           "set the paste buffer",
           "tmux could not paste the buffer (the pane's program has exited, so nothing was "
           "pasted into it), and could not delete it either: the remote tmux could not delete "
           "the paste buffer",
           true}}},
      // No server answers any more: no buffer of it can hold a copy.
      {exited(11),
       Outcome{Outcome::PartiallyPerformed{
           "set the paste buffer",
           "tmux could not paste the buffer (the remote tmux refused the paste), and could not "
           "delete it either: the remote tmux server is no longer running",
           false}}},
      {exited(12, missing),
       Outcome{Outcome::PartiallyPerformed{
           "set the paste buffer",
           "the text was not on the pane when Tarnwick read it back, and tmux could not delete "
           "the buffer holding a copy of it: the remote tmux server is no longer running",
           false}}},
      // What did not finish is said in the user's words, never a class's name.
      {testing::timed_out(),
       Outcome{Outcome::PartiallyPerformed{
           "started the remote paste",
           "the remote paste did not finish in time, so the text may still arrive in that pane "
           "and the remote tmux buffer may still hold a copy of it",
           false}}},
      {exited(255, "", "something nobody classified"),
       Outcome{Outcome::PartiallyPerformed{
           "started the remote paste",
           "the remote paste did not finish and ssh did not say why, so the text may be in that "
           "pane and the remote tmux buffer may still hold a copy of it",
           false}}},
      {exited(255, "", "Permission denied (publickey)."),
       Outcome{Outcome::Failed{"the remote paste could not run (AuthFailed)"}}},
      {exited(255, "", "Connection closed by 10.0.0.1 port 22"),
       Outcome{Outcome::Failed{"the remote paste could not run (Unreachable)"}}},
  };
  for (const auto& c : cases) {
    // New masters for each row, so nothing one reply leaves behind in them can influence the next.
    auto masters = SshMasters::create();
    ActRuns runs(c.reply);
    // No process id is passed, so the held-back rows are recognised from the script's exit code
    // and output alone.
    EXPECT_EQ(paste_remote("devbox", "%3", std::nullopt, kBuffer, kPayload, std::nullopt, *masters,
                           runs.runner()),
              c.want)
        << exec::Bounded(c.reply).stderr;
  }
}

// A confirmed paste logs a buffer left behind only when the script could not delete it
// from a server that still runs (exit 6); exit 0, the usual end, deleted it, and the log
// says nothing of a buffer.
TEST(RemotePaste, LogsALeftBufferOnlyWhenTheDeletionFailed) {
  const std::string arrived = paste_output("", {kPayload + "\n"});
  // The whole line including its newline, because the captured stderr is compared for equality and
  // not searched.
  const std::string left =
      "tarnwick: the remote paste buffer tarnwick-port-request-7 may still hold a copy of a "
      "text that was pasted and read back: the remote tmux could not delete the paste buffer\n";
  struct Case {
    const char* why;
    Reply reply;
    std::string logged;
  };
  // Exit 6 alone is not enough for the log line: the last row has the same code, but its read-back
  // is empty, so the paste is not confirmed. With exit 12 the server is gone and its buffers with
  // it, so there is nothing to warn about.
  const Case cases[] = {
      {"deleted", exited(0, arrived), ""},
      {"not deleted, the server still runs", exited(6, arrived), left},
      {"not deleted, no server runs any more", exited(12, arrived), ""},
      {"not deleted, and the text did not arrive", exited(6, paste_output("", {""})), ""},
  };
  for (const auto& c : cases) {
    auto masters = SshMasters::create();
    ActRuns runs(c.reply);
    ::testing::internal::CaptureStderr();
    (void)paste_remote("devbox", "%3", 4242, kBuffer, kPayload, std::nullopt, *masters,
                       runs.runner());
    // An empty expectation demands complete silence, so any other message written during a paste
    // would fail the first, third and fourth rows.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged) << c.why;
  }
}

// Bad input has to be stopped before ssh is run. The empty call list proves that, as the failure
// text alone could also come from a run that went wrong.
TEST(RemotePaste, RefusesWithoutContactingTheHost) {
  struct Case {
    std::string alias;
    std::string pane;
    std::string buffer;
    std::string payload;
    std::string want;
  };
  const std::string not_attempted = "the remote paste was not attempted: ";
  // A pane id needs the percent sign and a number, so "%" and "3" both fail. The buffer name with
  // a capital P is refused as a name, whereas the 73-character lowercase one is refused as a
  // token. The alias starting with a hyphen would be read by ssh as an option, and it is reported
  // as a configuration error with different wording.
  const std::vector<Case> cases = {
      {"devbox", "%3", std::string(kBuffer), "", not_attempted + "the payload is empty"},
      {"devbox", "%", std::string(kBuffer), "x",
       not_attempted + "the pane id is not a tmux pane id"},
      {"devbox", "3", std::string(kBuffer), "x",
       not_attempted + "the pane id is not a tmux pane id"},
      {"devbox", "%3", "tarnwick-Port", "x",
       not_attempted + "the buffer name was not one Tarnwick generates"},
      {"devbox", "%3", "tarnwick-" + std::string(64, 'a'), "x",
       not_attempted + "a token is not a plain word"},
      {"-oProxyCommand=touch", "%3", std::string(kBuffer), "x",
       "the remote paste could not run (ConfigInvalid)"},
  };
  for (const auto& c : cases) {
    auto masters = SshMasters::create();
    // Exit 0 would be a successful ssh run, so a check that let a row through would show up as a
    // recorded call.
    ActRuns runs(exited(0));
    EXPECT_EQ(paste_remote(c.alias, c.pane, std::nullopt, c.buffer, c.payload, std::nullopt,
                           *masters, runs.runner()),
              Outcome{Outcome::Failed{c.want}});
    EXPECT_TRUE(runs.calls.empty()) << c.want;
  }
  // Valid arguments this time, so the torn-down masters are the sole reason for the refusal.
  ActRuns runs(exited(0));
  EXPECT_EQ(paste_remote("devbox", "%3", std::nullopt, kBuffer, "x", std::nullopt, *torn_down(),
                         runs.runner()),
            Outcome{Outcome::Failed{not_attempted + "Tarnwick is quitting"}});
  EXPECT_TRUE(runs.calls.empty());
}

TEST(RemoteEnter, OutcomeByRunResult) {
  const std::string asked = "asked the remote tmux to press Enter in the pane";
  // The flag is false in each partial Enter result: pressing a key leaves no paste buffer behind
  // on the host.
  auto partial = [&](std::string evidence) {
    return Outcome{Outcome::PartiallyPerformed{asked, std::move(evidence), false}};
  };
  struct Case {
    Reply reply;
    Outcome want;
  };
  // The split is between knowing that no key was pressed and not knowing. Exits 1, 3, 4 and 127
  // and a refused login are failures, so trying again cannot submit a prompt twice. Exit 137 is
  // 128 plus signal 9, a kill that may have come after the key press, so it is partial, like a
  // timeout or a closed connection. Exit 6 is partial unless the output has a held-back line,
  // which is found even below a greeting such as "Welcome".
  const std::vector<Case> cases = {
      {exited(0), Outcome{Outcome::Performed{}}},
      {exited(3),
       Outcome{Outcome::Failed{"tmux is not on the remote host's non-interactive PATH"}}},
      {exited(4), Outcome{Outcome::Failed{"the remote tmux refused the Enter"}}},
      {exited(6), partial("the remote tmux exited cleanly and reported a problem anyway, so "
                          "whether the prompt was submitted is unknown")},
      // The guard held send-keys back; the host greets before the line.
      {exited(6, "Welcome\ntarnwick-held-back server\n"),
       Outcome{Outcome::Failed{"tmux could not press Enter in the pane: another tmux server "
                               "now answers on that socket, so nothing was sent to it",
                               core::HeldBack::AnotherServer}}},
      {exited(137), partial("the remote Enter was killed by a signal (exit 137), so whether the "
                            "prompt was submitted is unknown")},
      {exited(1), Outcome{Outcome::Failed{"the remote shell could not run the Enter"}}},
      {exited(127), Outcome{Outcome::Failed{"the remote shell could not run the Enter"}}},
      {exited(255, "", "Permission denied (publickey)."),
       Outcome{Outcome::Failed{"the remote Enter could not run (AuthFailed)"}}},
      {exited(255, "", "Connection closed by 10.0.0.1 port 22"),
       partial("the remote Enter did not report back, so whether the prompt was submitted is "
               "unknown (Unreachable)")},
      {testing::timed_out(), partial("the remote Enter did not report back, so whether the "
                                     "prompt was submitted is unknown (TimedOut)")},
  };
  for (const auto& c : cases) {
    auto masters = SshMasters::create();
    ActRuns runs(c.reply);
    EXPECT_EQ(
        send_enter_remote("devbox", "%3", std::nullopt, std::nullopt, *masters, runs.runner()),
        c.want);
    // Exactly one call: an Enter must not be repeated after an unclear reply, because a second one
    // could submit something else. The assertion also protects the indexing below.
    ASSERT_EQ(runs.calls.size(), 1u);
    // Enter has nothing to send, so standard input stays empty, unlike with a paste.
    EXPECT_EQ(runs.inputs[0], "");
    // The pane, then the guard's words: no probe saw a server, so any server may answer.
    const auto& args = runs.calls[0];
    // Without a known server the condition is the constant "1", which lets the command through on
    // whichever server answers. The held-back command prints the line that the outcome table looks
    // for.
    EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
              (std::vector<std::string>{
                  "%3", core::shell_word("1"), core::shell_word("send-keys -t %3 Enter"),
                  core::shell_word("display-message -p 'tarnwick-held-back dead'")}));
  }
}

TEST(RemoteEnter, RefusesWithoutContactingTheHost) {
  struct Case {
    std::string alias;
    std::string pane;
    // Held per case because the last row needs masters that are already torn down, while the
    // others must fail on their arguments alone.
    std::shared_ptr<SshMasters> masters;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"devbox", "%", SshMasters::create(),
       "the remote Enter was not attempted: the pane id is not a tmux pane id"},
      {"devbox", "3", SshMasters::create(),
       "the remote Enter was not attempted: the pane id is not a tmux pane id"},
      {"-oProxyCommand=touch", "%3", SshMasters::create(),
       "the remote Enter could not run (ConfigInvalid)"},
      {"devbox", "%3", torn_down(), "the remote Enter was not attempted: Tarnwick is quitting"},
  };
  for (const auto& c : cases) {
    ActRuns runs(exited(0));
    EXPECT_EQ(
        send_enter_remote(c.alias, c.pane, std::nullopt, std::nullopt, *c.masters, runs.runner()),
        Outcome{Outcome::Failed{c.want}});
    // As with the paste, the refusal counts only if the runner was never called.
    EXPECT_TRUE(runs.calls.empty()) << c.want;
  }
}

// The lanes' reports, kept for the test.
struct Reports {
  // Guards both vectors, as the act lane and the probe lane report from different threads. The
  // tests read them without the lock, which is sound only after the lanes have gone out of scope.
  std::mutex mutex;
  std::vector<core::ActReport> acts;
  std::vector<std::pair<std::uint64_t, RemoteProbeReading>> probes;

  // The callbacks capture this object, so it must be declared before the lanes and outlive them.
  RemoteInjectionCore core() {
    RemoteInjectionCore core;
    core.report_act = [this](core::ActReport report, support::Iso8601Instant,
                             support::MonotonicInstant) {
      std::lock_guard lock(mutex);
      acts.push_back(std::move(report));
      // True tells the lane that the core still takes reports; the last test returns false here to
      // make the lane stop.
      return true;
    };
    core.report_probe = [this](RemoteProbeReading reading, core::ForegroundReading,
                               support::MonotonicInstant, support::Iso8601Instant,
                               std::uint64_t probe) {
      std::lock_guard lock(mutex);
      probes.emplace_back(probe, std::move(reading));
      return true;
    };
    // An empty but present snapshot means that the core is alive. The last test returns nullopt
    // for a core that is gone.
    core.snapshot = [] { return std::optional<core::AppSnapshot>(core::AppSnapshot{}); };
    return core;
  }
};

// Work and authorisation are separate parameters so that a test can make them disagree and check
// that the lane refuses.
core::ActRequest act(std::uint64_t token, std::string id, core::ActWork work,
                     core::TransportActKind authorisation) {
  core::ActRequest request;
  request.work = std::move(work);
  request.target = {core::Transport::SshTmux, std::move(id), 1};
  request.token = token;
  request.authorisation = authorisation;
  return request;
}

TEST(RemoteInjectionLanes, ActsAnswerWithTheirTokenAndLogOneLineEach) {
  using Kind = core::TransportActKind;
  // A capacity of 8 is more than any test here sends, so sending never depends on how fast a lane
  // empties its queue.
  auto probes = std::make_shared<support::BoundedQueue<core::ProbeRequest>>(8);
  auto acts = std::make_shared<support::BoundedQueue<core::ActRequest>>(8);
  Reports reports;
  ActRuns runs(exited(0));
  ::testing::internal::CaptureStderr();
  {
    auto lanes = spawn_remote_injection_adapter(
        router::LaneReceiver(probes), router::LaneReceiver(acts), reports.core(),
        {std::make_shared<support::SystemClock>(), std::nullopt, SshMasters::create(),
         runs.runner()});
    // Three acts that must be refused for different reasons, then one that must run: a focus, a
    // target that is not remote, an Enter authorised as a paste, and a matching Enter. Acts after
    // a refusal still being answered shows that a refusal does not end the lane.
    acts->send(act(1, "sshTmux:devbox:%3", core::FocusWork{}, Kind::Focus));
    acts->send(act(2, "tmux:default:%3", core::EnterWork{}, Kind::Enter));
    acts->send(act(3, "sshTmux:devbox:%3", core::EnterWork{}, Kind::Paste));
    acts->send(act(4, "sshTmux:devbox:%3", core::EnterWork{}, Kind::Enter));
    core::ProbeRequest probe;
    probe.probe = 9;
    // An id that cannot be split into host and pane, so the probe is answered as unavailable
    // without reaching the runner, and the log shows "?" for the host.
    probe.target = {core::Transport::SshTmux, "not-remote", 1};
    probes->send(probe);
    // Requests already queued are still answered after closing; the four reports below depend on
    // that. Without closing, the lanes would go on waiting for work.
    acts->close();
    probes->close();
  }
  std::string log = ::testing::internal::GetCapturedStderr();
  // One lane handles the acts in the order sent, so index and token line up: acts[3] carries token
  // 4.
  ASSERT_EQ(reports.acts.size(), 4u);
  EXPECT_EQ(
      reports.acts[0],
      (core::ActReport{std::nullopt,
                       Outcome{Outcome::Failed{"a remote pane cannot be brought to the front"}}, 1,
                       Kind::Focus}));
  EXPECT_EQ(reports.acts[1].outcome,
            Outcome{Outcome::Failed{"the target is not a remote tmux pane"}});
  EXPECT_EQ(reports.acts[2].outcome,
            Outcome{Outcome::Failed{
                "the request was refused: its authorisation does not name the act it asks for"}});
  EXPECT_EQ(reports.acts[3],
            (core::ActReport{std::nullopt, Outcome{Outcome::Performed{}}, 4, Kind::Enter}));
  // Four acts and a probe, yet one ssh run: the last Enter.
  EXPECT_EQ(runs.calls.size(), 1u);
  EXPECT_THAT(log, HasSubstr("tarnwick/ssh: focus devbox: failed\n"));
  EXPECT_THAT(log, HasSubstr("tarnwick/ssh: send Enter ?: failed\n"));
  // The act word follows the work asked for, not the authorisation.
  EXPECT_THAT(log, HasSubstr("tarnwick/ssh: send Enter devbox: failed\n"));
  EXPECT_THAT(log, HasSubstr("tarnwick/ssh: send Enter devbox: performed\n"));
  EXPECT_THAT(log, HasSubstr("tarnwick/ssh: probe ?: unavailable\n"));
  ASSERT_EQ(reports.probes.size(), 1u);
  // The reading comes back under the number the request carried, which is how a caller matches the
  // two.
  EXPECT_EQ(reports.probes[0].first, 9u);
}

// The pane line and ps rows of a probe that finds "%3" running claude on the server
// with process id 4242.
std::string observed_probe_output() {
  // The values have to agree with each other and with the request in the test below: 4242 and
  // 1700000000 are its server instance, "claude" its expected command, and 700 is the process id
  // in the ps row.
  const std::vector<std::string> fields = {"%3",         "0",   "0",    "claude",    "1",
                                           "1",          "5",   "7",    "80",        "0",
                                           "/dev/pts/4", "700", "4242", "1700000000"};
  std::string line;
  // The bar is left out before the first field, which works because that field is not empty.
  for (const auto& field : fields) line += (line.empty() ? "" : "|") + field;
  return "\x1e" + line + "\n" + std::string(kSectionMarker) + "  700   700   700 S+   claude\n";
}

// A probe that saw the pane on the server the scan saw ties the acts on that pane to that
// server; a pane no probe saw is not tied to any.
TEST(RemoteInjectionLanes, ActsGoOnlyToTheServerThePaneProbeSaw) {
  using Kind = core::TransportActKind;
  auto probes = std::make_shared<support::BoundedQueue<core::ProbeRequest>>(8);
  auto acts = std::make_shared<support::BoundedQueue<core::ActRequest>>(8);
  Reports reports;
  // Both lanes can call this runner, each from its own thread, so the recorded calls need a lock.
  std::mutex mutex;
  std::vector<std::vector<std::string>> calls;
  SshInputRunner runner = [&](const std::vector<std::string>& args, std::string_view,
                              std::chrono::nanoseconds, const std::atomic<bool>*) {
    std::lock_guard lock(mutex);
    calls.push_back(args);
    // One runner serves probes and acts; a call is a probe if one of its arguments contains the
    // probe script.
    const bool probe = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
      return arg.find(probe_script()) != std::string::npos;
    });
    return exec::Bounded(probe ? exited(0, observed_probe_output()) : exited(0));
  };
  ::testing::internal::CaptureStderr();
  {
    auto lanes = spawn_remote_injection_adapter(
        router::LaneReceiver(probes), router::LaneReceiver(acts), reports.core(),
        {std::make_shared<support::SystemClock>(), std::nullopt, SshMasters::create(), runner});
    core::ProbeRequest probe;
    probe.probe = 1;
    probe.target = {core::Transport::SshTmux, "sshTmux:devbox:%3", 1};
    probe.expected_command = "claude";
    probe.server_instance = core::ServerInstanceId{4242, 1700000000};
    probe.budget = 5s;
    probes->send(probe);
    probes->close();
    // The act lane must not start before the probe's finding is stored, or act 2 could go out
    // untied and the test would fail at random. The queue is closed first, because the lane would
    // otherwise keep waiting and the join would not return.
    lanes.probe.join();
    acts->send(act(2, "sshTmux:devbox:%3", core::EnterWork{}, Kind::Enter));
    // Same host but a pane that was not probed: what was learned about %3 must not carry over to
    // %4.
    acts->send(act(3, "sshTmux:devbox:%4", core::EnterWork{}, Kind::Enter));
    acts->close();
  }
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(reports.probes.size(), 1u);
  ASSERT_EQ(calls.size(), 3u);
  // An Enter call ends with pane, condition, command and held-back command, so the condition is
  // third from the end. Call 0 is the probe, calls 1 and 2 are the acts in order.
  EXPECT_EQ(calls[1].at(calls[1].size() - 3),
            core::shell_word(tmux::guard_words({"send-keys"}, {4242, ""}).condition));
  EXPECT_EQ(calls[2].at(calls[2].size() - 3), core::shell_word("1"));
}

// Runs on two data folders (or two machines) may paste on one host's tmux, each numbering
// its acts from 0: each run's paste goes through a buffer of its own.
TEST(RemoteInjectionLanes, TwoRunsPastingTheSameActNumberUseBuffersOfTheirOwn) {
  using Kind = core::TransportActKind;
  // The paste's arguments of each run, joined.
  auto pasted_by = [](platform::ProcessStart run) {
    auto probes = std::make_shared<support::BoundedQueue<core::ProbeRequest>>(8);
    auto acts = std::make_shared<support::BoundedQueue<core::ActRequest>>(8);
    Reports reports;
    ActRuns runs(exited(0));
    {
      RemoteInjectionEquipment with{std::make_shared<support::SystemClock>(), std::nullopt,
                                    SshMasters::create(), runs.runner()};
      // The run's identity becomes part of the buffer name: {4711, 900} with act 7 gives
      // "tarnwick-4711-900-port-request-7".
      with.this_run = run;
      auto lanes = spawn_remote_injection_adapter(router::LaneReceiver(probes),
                                                  router::LaneReceiver(acts), reports.core(), with);
      // The token is the same in both runs, so the names can differ through the run's identity
      // alone.
      acts->send(act(7, "sshTmux:devbox:%3", core::PasteWork{"/tmp/shot.png"}, Kind::Paste));
      acts->close();
      probes->close();
    }
    std::string words;
    // Read after the lanes' scope has ended, when no thread can still add a call.
    for (const auto& call : runs.calls) {
      for (const auto& arg : call) words += arg + " ";
    }
    return words;
  };
  ::testing::internal::CaptureStderr();
  const std::string run_a = pasted_by({4711, 900});
  const std::string run_b = pasted_by({5150, 1200});
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(run_a, HasSubstr("tarnwick-4711-900-port-request-7"));
  EXPECT_THAT(run_b, HasSubstr("tarnwick-5150-1200-port-request-7"));
}

TEST(RemoteInjectionLanes, EndWhenTheCoreIsGone) {
  auto probes = std::make_shared<support::BoundedQueue<core::ProbeRequest>>(8);
  auto acts = std::make_shared<support::BoundedQueue<core::ActRequest>>(8);
  Reports reports;
  auto core = reports.core();
  std::atomic<int> act_reports{0};
  // Returning false says that nobody takes reports any more, and the lane must end on that. The
  // counter is atomic because the lane's thread raises it.
  core.report_act = [&](core::ActReport, support::Iso8601Instant, support::MonotonicInstant) {
    ++act_reports;
    return false;
  };
  core.snapshot = [] { return std::optional<core::AppSnapshot>(); };
  ActRuns runs(exited(0));
  ::testing::internal::CaptureStderr();
  auto lanes =
      spawn_remote_injection_adapter(router::LaneReceiver(probes), router::LaneReceiver(acts), core,
                                     {std::make_shared<support::SystemClock>(), std::nullopt,
                                      SshMasters::create(), runs.runner()});
  acts->send(act(1, "sshTmux:devbox:%3", core::FocusWork{}, core::TransportActKind::Focus));
  lanes.act.join();  // ends on its own, with its queue still open
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(act_reports.load(), 1);
  // The probe lane has seen no report refused and is still waiting, so its queue has to be closed
  // for it to end when the lanes are destroyed.
  probes->close();
}

}  // namespace
}  // namespace tarnwick::transports::ssh
