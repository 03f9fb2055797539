// Paste and Enter against a fake tmux: budgets, the buffer name check, the tmux steps,
// the guards that tie them to the probed server and a living pane, and the outcome of
// every way they can end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "src/transports/tmux/classify_paste.hpp"
#include "src/transports/tmux/fake_runner.hpp"
#include "src/transports/tmux/guarded_command.hpp"
#include "src/transports/tmux/injection_budget.hpp"
#include "src/transports/tmux/pane_injector.hpp"

namespace tarnwick::transports::tmux {
namespace {

using namespace std::chrono_literals;
using Outcome = core::InjectionOutcome;
using ::testing::ElementsAre;

// The expectations below write the pane id "%3" out again, both in arguments and in error texts,
// so a change here has to be made there as well.
const TmuxTarget kTarget{"/tmp/tmux-501/default", "%3"};
// Must itself pass the name check, or the pastes below would be refused before they reach tmux. At
// namespace scope it can also be read by lambdas that capture nothing.
const std::string kName = "tarnwick-port-request-42";

// step_deadline takes the time already spent and returns the time-out for the next step. With 200
// ms of the act budget spent, 933,333,334 - 200,000,000 leaves 733,333,334 ns. At 950 ms the
// difference is negative, so the 25 ms floor applies, and it still does at 5 s.
TEST(InjectionBudget, StepDeadlineWithholdsReserveAndKeepsFloor) {
  EXPECT_EQ(kActBudget.step_deadline(0ns), 933'333'334ns);
  EXPECT_EQ(kFocusBudget.step_deadline(0ns), 1'011'111'112ns);
  EXPECT_EQ(kActBudget.step_deadline(200ms), 733'333'334ns);
  EXPECT_EQ(kActBudget.step_deadline(950ms), 25ms);
  EXPECT_EQ(kActBudget.step_deadline(5s), 25ms);
}

// Runs a PaneInjector against a scripted tmux. A command without a handler succeeds, so a test
// scripts just the commands whose answer matters to it. The runner files a guarded call under the
// tmux command inside if-shell: a handler for "paste-buffer" answers it, and commands() lists it
// by that name.
class Paste : public ::testing::Test {
 protected:
  // Each call builds a new injector, but they all share tmux_, clock_ and own_buffers_, so the
  // calls made and the buffers left undeleted can be checked after the injector is gone. A test
  // whose acts depend on an earlier probe keeps one injector of its own instead.
  PaneInjector injector() {
    return PaneInjector(std::make_shared<const std::string>("tmux"), clock_, tmux_.runner(),
                        DesktopServices::linux_defaults(), own_buffers_);
  }
  // The pane shows `screen` before the paste and `after` on every read-back.
  void screens(std::string screen, std::string after) {
    // The handler captures by value and is not mutable, so the count sits behind a pointer, where
    // it can still be raised. Calling screens again starts a new count at 0, which makes the next
    // capture a before-text once more.
    auto captures = std::make_shared<int>(0);
    tmux_.on("capture-pane", [=](const std::vector<std::string>&) {
      return exited(0, (*captures)++ == 0 ? screen : after);
    });
  }
  FakeRunner tmux_;
  // A real clock, so the time-outs handed to tmux shrink by whatever the test itself takes. Tests
  // using it can check bounds only; exact values need a FakeClock.
  std::shared_ptr<const support::ClockPort> clock_ = std::make_shared<support::SystemClock>();
  std::shared_ptr<OwnPasteBuffers> own_buffers_ = std::make_shared<OwnPasteBuffers>();
};

// The name is checked before the first tmux call, so a refused name costs nothing and leaves no
// buffer behind. The cases cover an empty rest after the prefix, an upper-case letter, "_", "/", a
// rest that is too long, and a foreign prefix.
TEST_F(Paste, RefusesNamesTarnwickDoesNotMakeWithoutCallingTmux) {
  const std::string refused[] = {"tarnwick-",
                                 "tarnwick-Port",
                                 "tarnwick-a_b",
                                 "tarnwick-a/b",
                                 "tarnwick-" + std::string(65, 'a'),
                                 "other-port-request-1"};
  for (const auto& name : refused) {
    EXPECT_EQ(injector().paste(kTarget, name, "x"),
              (Outcome{Outcome::Failed{"the injection was not attempted: the buffer name was not "
                                       "one Tarnwick generates"}}))
        << name;
  }
  // All six injectors used the same runner, so this one check after the loop covers each refused
  // name.
  EXPECT_TRUE(tmux_.calls().empty());
  // The other side of the length limit: 64 characters after the prefix pass, while the 65 above do
  // not.
  EXPECT_TRUE(is_generated_buffer_name("tarnwick-" + std::string(64, 'a')));
}

// A full paste is five calls: capture the before-text, load, paste, capture again, delete. The
// text is missing from the first screen and present on the second, which makes the outcome
// Performed. In the paste's guard the condition becomes 0 for a dead pane; if-shell -F takes 0 as
// false and runs the display-message instead, whose output marks the paste as held back.
TEST_F(Paste, LoadsTheNamedBufferFromStandardInputPastesAndDeletesIt) {
  screens("$ \n", "$ -rf /path/to shot.png\n");
  EXPECT_EQ(injector().paste(kTarget, kName, "-rf /path/to shot.png"),
            Outcome{Outcome::Performed{}});
  auto calls = tmux_.calls();
  // ASSERT rather than EXPECT, because the checks below index up to calls[4].
  ASSERT_EQ(calls.size(), 5u);
  // The payload is never an argument, so neither its length nor a leading "-" matters.
  EXPECT_THAT(calls[1].args, ElementsAre("-f", "/dev/null", "-S", kTarget.socket_path,
                                         "load-buffer", "-b", kName, "-"));
  EXPECT_EQ(calls[1].input, "-rf /path/to shot.png");
  for (std::size_t i : {0u, 2u, 3u, 4u}) EXPECT_EQ(calls[i].input, std::nullopt) << i;
  // Without a probe that read the server, the paste is held to a living pane alone.
  EXPECT_THAT(calls[2].args,
              ElementsAre("-f", "/dev/null", "-S", kTarget.socket_path, "if-shell", "-F", "-t",
                          "%3", "#{?pane_dead,0,1}", "paste-buffer -p -b " + kName + " -t %3",
                          "display-message -p 'tarnwick-held-back dead'"));
  EXPECT_THAT(calls[4].args, ElementsAre("-f", "/dev/null", "-S", kTarget.socket_path,
                                         "delete-buffer", "-b", kName));
  // Bounds and not exact values: the first capture has already used some real time, so the load
  // gets at most the full step deadline. The deletion comes last and must still get its reserve
  // however long the steps took.
  EXPECT_LE(calls[1].timeout, kActBudget.step_deadline(0ns));
  EXPECT_GE(calls[4].timeout, kActBudget.reserve);
}

// An exit status of 1 is an answer: tmux set no buffer, so there is nothing to paste or to delete
// and the steps end here. The newline at the end of tmux's message is dropped from the reason.
TEST_F(Paste, LoadBufferRefusedEndsFailedWithTmuxReasonAndNothingElse) {
  tmux_.on("load-buffer", [](const auto&) { return exited(1, "", "no server running\n"); });
  EXPECT_EQ(
      injector().paste(kTarget, kName, "x"),
      (Outcome{Outcome::Failed{"tmux could not set the paste buffer: exit 1: no server running"}}));
  EXPECT_THAT(tmux_.commands(), ElementsAre("capture-pane", "load-buffer"));
}

// The server may still carry out a load that timed out, so the buffer is deleted although it may
// never have existed. The paste was not sent and the deletion succeeds, which makes this Failed
// and not PartiallyPerformed.
TEST_F(Paste, LoadBufferInDoubtIsNotPastedButBufferIsDeleted) {
  tmux_.on("load-buffer", [](const auto&) { return timed_out(933ms); });
  EXPECT_EQ(
      injector().paste(kTarget, kName, "x"),
      (Outcome{Outcome::Failed{
          "tmux could not paste the buffer: the paste was not attempted: timed out after 933ms"}}));
  EXPECT_THAT(tmux_.commands(), ElementsAre("capture-pane", "load-buffer", "delete-buffer"));
}

// "x" is absent from the before-text and present in the read-back, so the outcome is Performed
// even though delete-buffer exits with 1.
TEST_F(Paste, BufferAlreadyGoneCountsAsDeleted) {
  screens("", "x\n");
  tmux_.on("delete-buffer",
           [](const auto&) { return exited(1, "", "Unknown buffer: tarnwick-x"); });
  EXPECT_EQ(injector().paste(kTarget, kName, "x"), Outcome{Outcome::Performed{}});
}

// Finding the text in the read-back is not enough; it has to be weighed against the capture taken
// before the paste. If it were not, the first copy of the path would pass for the second and the
// outcome would be Performed. The final false says that no copy remains in a buffer, since the
// deletion succeeded.
TEST_F(Paste, PayloadAlreadyOnScreenDoesNotConfirmAPasteInDoubt) {
  // The same path dropped twice: it is on screen before the paste, and paste-buffer
  // times out without the second copy arriving.
  screens("$ /tmp/shot.png\n", "$ /tmp/shot.png\n");
  tmux_.on("paste-buffer", [](const auto&) { return timed_out(900ms); });
  Outcome outcome = injector().paste(kTarget, kName, "/tmp/shot.png");
  EXPECT_EQ(outcome, (Outcome{Outcome::PartiallyPerformed{
                         "set the paste buffer",
                         "tmux did not answer when asked to paste, so the text may still arrive "
                         "in that pane: timed out after 900ms",
                         false}}));
}

// A buffer that could not be deleted still holds a copy of the text, unless its server
// is gone with it.
TEST_F(Paste, PasteBufferFailingOutrightSkipsReadBack) {
  // copy_remains is the last field of the expected outcome. The first four messages mean that no
  // server is left, and tmux keeps its buffers in the server, so no copy can remain. A message
  // that is not recognised counts as a buffer still there.
  struct Case {
    const char* deletion_error;
    bool copy_remains;
  };
  const Case cases[] = {
      {"server exited unexpectedly", false},
      {"no server running on /tmp/tmux-501/default", false},
      {"lost server", false},
      {"error connecting to /tmp/tmux-501/default (Connection refused)", false},
      {"some other trouble", true},
  };
  for (const auto& c : cases) {
    // A new runner for each case, so that the command list checked below holds the calls of this
    // case alone.
    FakeRunner tmux;
    tmux.on("paste-buffer", [](const auto&) { return exited(1, "", "can't find pane: %3"); });
    tmux.on("delete-buffer", [&](const auto&) { return exited(1, "", c.deletion_error); });
    PaneInjector injector(std::make_shared<const std::string>("tmux"), clock_, tmux.runner());
    EXPECT_EQ(injector.paste(kTarget, kName, "x"),
              (Outcome{Outcome::PartiallyPerformed{
                  "set the paste buffer",
                  "tmux could not paste the buffer (exit 1: can't find pane: %3), and could not "
                  "delete it either: exit 1: " +
                      std::string(c.deletion_error),
                  c.copy_remains}}))
        << c.deletion_error;
    // The single capture-pane is the before-text. No second one follows, because a paste that tmux
    // refused has put nothing on the screen to read back.
    EXPECT_THAT(tmux.commands(),
                ElementsAre("capture-pane", "load-buffer", "paste-buffer", "delete-buffer"));
  }
}

// Once a probe has read the server's pid, every act that puts something into the pane is
// tied to that server inside the same tmux call; what tmux holds back reaches nothing.
TEST_F(Paste, ActsAreTiedToTheServerTheProbeSawAndAPasteToALivingPane) {
  // The injector keeps the last line for itself and passes on what comes before it, so probe
  // returns just "probe line\n". The 4242 at the start of that last line is the pid that the
  // expected guards below are built with.
  tmux_.on("display-message",
           [](const auto&) { return exited(0, "probe line\n4242 1700000000\n"); });
  PaneInjector tied(std::make_shared<const std::string>("tmux"), clock_, tmux_.runner());
  EXPECT_EQ(tied.probe(kTarget, 100ms).output, "probe line\n");

  screens("$ \n", "$ x\n");
  EXPECT_EQ(tied.paste(kTarget, kName, "x"), Outcome{Outcome::Performed{}});
  auto calls = tmux_.calls();
  ASSERT_EQ(calls.size(), 6u);
  // Builds the expected arguments of a guarded call. With an empty pane the guard covers the
  // server alone and if-shell gets no -t; with a pane it also requires that pane to be alive. The
  // words come from guard_words, so these checks fix which guard each act gets and where its parts
  // go, not their wording.
  auto tied_to = [&](const std::vector<std::string>& command, const std::string& pane) {
    const GuardWords words = guard_words(command, {4242, pane});
    std::vector<std::string> args = {"-f",       "/dev/null", "-S", kTarget.socket_path,
                                     "if-shell", "-F"};
    if (!pane.empty()) args.insert(args.end(), {"-t", pane});
    args.insert(args.end(), {words.condition, words.command, words.held_back});
    return args;
  };
  EXPECT_EQ(calls[2].args, tied_to({"load-buffer", "-b", kName, "-"}, ""));
  EXPECT_EQ(calls[3].args, tied_to({"paste-buffer", "-p", "-b", kName, "-t", "%3"}, "%3"));
  EXPECT_EQ(tied.send_enter(kTarget), Outcome{Outcome::Performed{}});
  // Enter gets the server guard alone, like the load, even though its own arguments name a pane.
  // Of the three acts here only the paste is also held back by a dead pane.
  EXPECT_EQ(tmux_.calls().back().args, tied_to({"send-keys", "-t", "%3", "Enter"}, ""));

  // What each act says when tmux held it back.
  const std::string server =
      "another tmux server now answers on that socket, so nothing was "
      "sent to it";
  // A held-back act still exits with 0, so it is the marker on standard output, not the status,
  // that tells the injector nothing was done.
  tmux_.on("load-buffer", [](const auto&) { return exited(0, "tarnwick-held-back server\n"); });
  EXPECT_EQ(tied.paste(kTarget, kName, "x"),
            (Outcome{Outcome::Failed{"tmux could not set the paste buffer: " + server,
                                     core::HeldBack::AnotherServer}}));
  EXPECT_EQ(tmux_.commands().back(), "load-buffer");  // nothing else, no buffer to delete
  // The load has to succeed again, or the steps would end there and never reach the guard of the
  // paste.
  tmux_.on("load-buffer", [](const auto&) { return exited(0); });
  tmux_.on("paste-buffer", [](const auto&) { return exited(0, "tarnwick-held-back dead\n"); });
  EXPECT_EQ(tied.paste(kTarget, kName, "x"),
            (Outcome{Outcome::Failed{"tmux could not paste the buffer: the pane's program has "
                                     "exited, so nothing was pasted into it",
                                     core::HeldBack::PaneDead}}));
  // This time the load went through, so there is a buffer to delete although the paste was held
  // back.
  EXPECT_EQ(tmux_.commands().back(), "delete-buffer");
  tmux_.on("send-keys", [](const auto&) { return exited(0, "tarnwick-held-back server\n"); });
  EXPECT_EQ(tied.send_enter(kTarget),
            (Outcome{Outcome::Failed{"tmux could not press Enter in the pane: " + server,
                                     core::HeldBack::AnotherServer}}));
}

// Every way a paste can end. A read-back that shows the text makes the paste done
// whatever the buffer's deletion did; a command tmux did not answer may still run, so
// then the text "may" arrive and no copy is said to remain; only a read-back that
// answered says the text was not on the pane.
TEST(ClassifyPaste, CoversEveryRow) {
  using enum BufferDeletion;
  // Typed as the optional that PasteEnd holds; an empty one means that tmux accepted the paste.
  const std::optional<std::string> none;
  const std::string late = "timed out after 5ms";
  struct Case {
    const char* what;
    PasteEnd end;
    Outcome want;
  };
  // All partial outcomes name the same finished step and differ in the failure text and in whether
  // a copy of the text is known to remain in a buffer.
  auto partial = [](std::string failure, bool retained) {
    return Outcome{
        Outcome::PartiallyPerformed{"set the paste buffer", std::move(failure), retained}};
  };
  const std::string may_arrive =
      "tmux did not answer when asked to paste, so the text may still arrive in that pane";
  // Each end is filled by position: text read back, a read-back answered without it, the paste's
  // failure, whether the paste went unanswered, the deletion, its reason, whether the server is
  // still there, and the guard that held the paste back. The fourth value separates a refusal from
  // silence, since both can carry the same failure text. The retained flag is true only for a
  // refused deletion on a server that still exists: "paste refused, deletion refused" gives true,
  // and the same row with the server gone gives false.
  const Case cases[] = {
      {"read back, deleted",
       {true, false, late, false, Deleted, "", true},
       Outcome{Outcome::Performed{}}},
      {"read back, deletion refused",
       {true, false, none, false, Failed, "r", true},
       Outcome{Outcome::Performed{}}},
      {"read back, deletion unanswered",
       {true, false, none, false, Unanswered, "r", true},
       Outcome{Outcome::Performed{}}},
      {"seen without the text, deleted",
       {false, true, none, false, Deleted, "", true},
       Outcome{Outcome::Unconfirmed{"tmux accepted the paste, and the text had not appeared on "
                                    "the pane by the time Tarnwick had to answer"}}},
      {"no read-back answered, deleted",
       {false, false, none, false, Deleted, "", true},
       Outcome{Outcome::Unconfirmed{"tmux accepted the paste, and Tarnwick could not read the "
                                    "pane back in time, so the text may be in the pane"}}},
      {"seen without the text, deletion refused",
       {false, true, none, false, Failed, "r", true},
       partial("the text was not on the pane when Tarnwick read it back, and tmux could not "
               "delete the buffer holding a copy of it: r",
               true)},
      {"no read-back answered, deletion refused",
       {false, false, none, false, Failed, "r", true},
       partial("Tarnwick could not read the pane back, so the text may be in the pane, and tmux "
               "could not delete the buffer holding a copy of it: r",
               true)},
      {"seen without the text, deletion unanswered",
       {false, true, none, false, Unanswered, "r", true},
       partial("the text was not on the pane when Tarnwick read it back, and tmux did not answer "
               "when Tarnwick deleted the buffer, which may still hold a copy of it: r",
               false)},
      {"paste refused, deleted",
       {false, false, late, false, Deleted, "", true},
       Outcome{Outcome::Failed{"tmux could not paste the buffer: timed out after 5ms"}}},
      {"paste held back by its guard, deleted",
       {false, false, "held", false, Deleted, "", true, core::HeldBack::PaneDead},
       Outcome{Outcome::Failed{"tmux could not paste the buffer: held", core::HeldBack::PaneDead}}},
      {"paste refused, deletion refused",
       {false, false, late, false, Failed, "r", true},
       partial("tmux could not paste the buffer (timed out after 5ms), and could not delete it "
               "either: r",
               true)},
      {"paste refused, the server gone",
       {false, false, late, false, Failed, "r", false},
       partial("tmux could not paste the buffer (timed out after 5ms), and could not delete it "
               "either: r",
               false)},
      {"paste refused, deletion unanswered",
       {false, false, late, false, Unanswered, "r", true},
       partial("tmux could not paste the buffer (timed out after 5ms), and tmux did not answer "
               "when Tarnwick deleted the buffer, which may still hold a copy of it: r",
               false)},
      {"paste unanswered, deleted",
       {false, true, late, true, Deleted, "", true},
       partial(may_arrive + ": timed out after 5ms", false)},
      {"paste unanswered, deletion refused",
       {false, true, late, true, Failed, "r", true},
       partial(may_arrive + " (timed out after 5ms), and tmux could not delete the buffer "
                            "holding a copy of it: r",
               true)},
      {"paste unanswered, deletion unanswered",
       {false, false, late, true, Unanswered, "r", true},
       partial(may_arrive + " (timed out after 5ms), and tmux did not answer when Tarnwick "
                            "deleted the buffer, which may still hold a copy of it: r",
               false)},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_paste(c.end), c.want) << c.what;
}

// A buffer whose deletion tmux did not confirm still holds the prompt on the user's
// buffer stack, where the next `prefix ]` pastes it: it is kept for the scan lane, which
// deletes it again at its server's next scan. One that is gone is not.
TEST_F(Paste, ABufferTmuxDidNotConfirmDeletedIsKeptForTheServersNextScan) {
  // deletion is run afresh by the delete-buffer handler, and kept tells whether the name must then
  // be listed for the scan. Silence and an unknown refusal both count as not deleted; an unknown
  // buffer or a missing server counts as gone, although tmux exits with 1 there too.
  struct Case {
    const char* why;
    std::function<exec::Bounded()> deletion;
    bool kept;
  };
  const Case cases[] = {
      {"the deletion timed out on a busy machine", [] { return timed_out(1000ms); }, true},
      {"tmux refused the deletion", [] { return exited(1, "", "server is busy\n"); }, true},
      {"deleted", [] { return exited(0); }, false},
      {"already gone", [] { return exited(1, "", "unknown buffer: " + kName + "\n"); }, false},
      {"the server is gone, and its buffers with it",
       [] { return exited(1, "", "no server running on /s\n"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Called in each round to reset the capture count. Without it the before-text of the second
    // round would already show "x".
    screens("$ \n", "$ x\n");
    tmux_.on("delete-buffer", [&](const auto&) { return c.deletion(); });
    ::testing::internal::CaptureStderr();
    // The outcome is ignored, because the read-back shows the text in each case and the
    // differences lie only in the list of undeleted buffers. Standard error is captured around the
    // call and thrown away.
    injector().paste(kTarget, kName, "x");
    ::testing::internal::GetCapturedStderr();
    // Undeleted buffers are filed by socket path. The third case expects an empty list right after
    // two cases that left the same name behind, so nothing may carry over from one round to the
    // next.
    const std::vector<std::string> kept = own_buffers_->take_undeleted(kTarget.socket_path);
    EXPECT_EQ(kept, c.kept ? std::vector<std::string>{kName} : std::vector<std::string>{});
  }
}

// The fixture's clock is real here, so the read-back window has to run out in real time before the
// paste gives up.
TEST_F(Paste, UnconfirmedWhenTextNeverAppears) {
  screens("$ \n", "$ \n");
  EXPECT_EQ(injector().paste(kTarget, kName, "x"),
            (Outcome{Outcome::Unconfirmed{"tmux accepted the paste, and the text had not appeared "
                                          "on the pane by the time Tarnwick had to answer"}}));
}

// The act budget is measured on the injector's clock, the one the runner's time-outs
// are given on: here a clock that moves only while tmux runs.
TEST_F(Paste, BudgetIsMeasuredOnTheInjectorsClock) {
  // Pairs a command with the time-out it was given. The defaulted comparison lets whole call lists
  // be compared, order included.
  struct Call {
    std::string command;
    std::chrono::nanoseconds timeout;
    bool operator==(const Call&) const = default;
  };
  struct Case {
    std::string why;
    std::map<std::string, std::chrono::nanoseconds> spends;  // per call of the command
    bool arrives;
    Outcome outcome;
    std::vector<Call> calls;
  };
  const Outcome unconfirmed{Outcome::Unconfirmed{
      "tmux accepted the paste, and the text had not appeared on the pane by the time Tarnwick "
      "had to answer"}};
  // The steps' share of 933,333,334 ns and the reserve of 266,666,666 ns make 1.2 s. With slow
  // captures 600 ms are gone before the deletion, which gets the other 600 ms. After the slow load
  // only 200 ms are left, less than the reserve, so the deletion gets the reserve. In the last
  // case read-backs start at 100 ms, 200 ms and so on up to 900 ms; at 1000 ms the share is used
  // up, no tenth one starts, and the deletion again gets its reserve.
  const Case cases[] = {
      // Every later step loses what the before-text took; the deletion keeps the rest.
      {"slow captures",
       {{"capture-pane", 300ms}},
       true,
       Outcome{Outcome::Performed{}},
       {{"capture-pane", 933'333'334ns},
        {"load-buffer", 633'333'334ns},
        {"paste-buffer", 633'333'334ns},
        {"capture-pane", 633'333'334ns},
        {"delete-buffer", 600ms}}},
      // A load that used the steps' share leaves the paste and the read-back their floor
      // and the deletion its reserve.
      {"slow load",
       {{"load-buffer", 1s}},
       true,
       Outcome{Outcome::Performed{}},
       {{"capture-pane", 933'333'334ns},
        {"load-buffer", 933'333'334ns},
        {"paste-buffer", 25ms},
        {"capture-pane", 25ms},
        {"delete-buffer", 266'666'666ns}}},
      // The read-back window closes on the clock, not after as many captures as fit into
      // it in real time.
      {"text never arrives",
       {{"capture-pane", 100ms}},
       false,
       unconfirmed,
       {{"capture-pane", 933'333'334ns},
        {"load-buffer", 833'333'334ns},
        {"paste-buffer", 833'333'334ns},
        {"capture-pane", 833'333'334ns},
        {"capture-pane", 733'333'334ns},
        {"capture-pane", 633'333'334ns},
        {"capture-pane", 533'333'334ns},
        {"capture-pane", 433'333'334ns},
        {"capture-pane", 333'333'334ns},
        {"capture-pane", 233'333'334ns},
        {"capture-pane", 133'333'334ns},
        {"capture-pane", 33'333'334ns},
        {"delete-buffer", 266'666'666ns}}},
  };
  for (const auto& c : cases) {
    // Each case starts its own clock at 0, so the time spent in one does not shorten the time-outs
    // of the next.
    auto clock = std::make_shared<support::FakeClock>(support::WallInstant{}, 0s);
    FakeRunner tmux;
    auto captures = std::make_shared<int>(0);
    for (const char* command : {"capture-pane", "load-buffer", "paste-buffer", "delete-buffer"}) {
      auto spent = c.spends.find(command);
      // A command that the case does not list takes no time at all.
      auto spend = spent == c.spends.end() ? 0ns : spent->second;
      // command is copied into a std::string so that the comparison in the body looks at the
      // characters; two const char* would be compared by address.
      tmux.on(command, [=, arrives = c.arrives, command = std::string(command)](const auto&) {
        clock->advance(spend);
        if (command != "capture-pane") return exited(0);
        // The first capture is the before-text and must lack the "x" in each case. The increment
        // stands left of the && so that it runs whatever arrives says.
        return exited(0, (*captures)++ > 0 && arrives ? "$ x\n" : "$ \n");
      });
    }
    PaneInjector injector(std::make_shared<const std::string>("tmux"), clock, tmux.runner());
    EXPECT_EQ(injector.paste(kTarget, kName, "x"), c.outcome) << c.why;
    std::vector<Call> calls;
    for (const auto& call : tmux.calls()) {
      // command_of looks inside the guard, so the paste is listed as "paste-buffer" and not as
      // if-shell.
      calls.push_back({FakeRunner::command_of(call.program, call.args), call.timeout});
    }
    EXPECT_EQ(calls, c.calls) << c.why;
  }
}

// run supplies tmux's answer to send-keys, and expected is what send_enter must make of it.
struct EnterCase {
  std::function<exec::Bounded()> run;
  Outcome expected;
};

TEST_F(Paste, SendEnterOutcomes) {
  constexpr auto kDone = "asked tmux to press Enter in the pane";
  // With exit 0 the first line of standard error decides, once trimmed: " \n" and a leading empty
  // line count as no complaint, while "  odd warning \r\nmore" is reported as "odd warning". A
  // time-out leaves open whether the key arrives, so it is partial and not failed. The false in
  // the partial outcomes reflects that Enter involves no buffer that could keep a copy.
  const EnterCase cases[] = {
      {[] { return exited(0, "", " \n"); }, Outcome{Outcome::Performed{}}},
      {[] { return exited(0, "", "\nwarning: later line"); }, Outcome{Outcome::Performed{}}},
      {[] { return exited(0, "", "  odd warning \r\nmore"); },
       Outcome{
           Outcome::PartiallyPerformed{kDone,
                                       "tmux exited cleanly and reported a problem anyway, so "
                                       "whether the prompt was submitted is unknown: odd warning",
                                       false}}},
      {[] { return timed_out(40ms); },
       Outcome{Outcome::PartiallyPerformed{kDone,
                                           "tmux did not answer in time, so the Enter may still "
                                           "arrive in that pane: timed out after 40ms",
                                           false}}},
      {[] { return exited(1, "", "no server running on /tmp/x\n"); },
       Outcome{Outcome::Failed{
           "tmux could not press Enter in the pane: exit 1: no server running on /tmp/x"}}},
  };
  for (const auto& c : cases) {
    FakeRunner tmux;
    tmux.on("send-keys", [&](const auto&) { return c.run(); });
    PaneInjector enter(std::make_shared<const std::string>("tmux"),
                       std::make_shared<support::SystemClock>(), tmux.runner());
    EXPECT_EQ(enter.send_enter(kTarget), c.expected);
    // Exactly one call, even after a time-out: a second attempt could press Enter twice. No probe
    // ran on this injector, so send-keys goes out without an if-shell guard.
    ASSERT_EQ(tmux.calls().size(), 1u);
    EXPECT_THAT(tmux.calls()[0].args, ElementsAre("-f", "/dev/null", "-S", kTarget.socket_path,
                                                  "send-keys", "-t", "%3", "Enter"));
  }
}

}  // namespace
}  // namespace tarnwick::transports::tmux
