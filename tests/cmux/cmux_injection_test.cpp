// The cmux act and probe, and their lanes, against the fake cmux, whose terminal
// surfaces are real tmux panes: every outcome an act can end in, with the evidence the
// user is shown, the probe's readings and the facts it hands the core, and a cmux
// restarted behind the lanes' back.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "core/model/overloaded.hpp"
#include "platform/linux_process_info.hpp"
#include "platform/running_applications.hpp"
#include "src/transports/cmux/handshake.hpp"
#include "src/transports/cmux/injection_lanes.hpp"
#include "src/transports/cmux/perform_act.hpp"
#include "src/transports/cmux/probe_once.hpp"
#include "src/transports/cmux/reply_readers.hpp"
#include "src/transports/cmux/scan_once.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/clock.hpp"
#include "support/concurrency/bounded_queue.hpp"
#include "tests/cmux/fake_cmux.hpp"
#include "tests/terminal_fakes/ghostty_bundle.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"

namespace tarnwick::core {
// Outcomes as their kind and texts in failure messages.
void PrintTo(const InjectionOutcome& outcome, std::ostream* out) {
  // A missing done text prints as an empty string, and retained prints as 0 or 1, so a partial
  // outcome reads like "PartiallyPerformed(wrote it | evidence | retained 0)".
  std::visit(Overloaded{
                 [&](const InjectionOutcome::Performed&) { *out << "Performed"; },
                 [&](const InjectionOutcome::Unconfirmed& o) {
                   *out << "Unconfirmed(" << o.evidence << ")";
                 },
                 [&](const InjectionOutcome::PartiallyPerformed& o) {
                   *out << "PartiallyPerformed(" << o.done.value_or("") << " | " << o.evidence
                        << " | retained " << o.retained << ")";
                 },
                 [&](const InjectionOutcome::Failed& o) { *out << "Failed(" << o.evidence << ")"; },
             },
             outcome.value);
}
}  // namespace tarnwick::core

namespace tarnwick::transports::cmux {
namespace {

using namespace std::chrono_literals;
using support::Json;
using namespace testing;  // the fake's ids
using Outcome = core::InjectionOutcome;

// Used only as an entry in the in-process application list, where it competes with cmux for the
// front; no process with this pid has to exist.
constexpr std::int32_t kOtherApp = 999'999;

// Sets only the pid and the active flag and leaves the other fields at their defaults. An
// application is in the background unless the caller asks otherwise.
platform::RunningApplication application(std::int32_t pid, bool active = false) {
  platform::RunningApplication app;
  app.pid = pid;
  app.active = active;
  return app;
}

Outcome performed() { return Outcome{Outcome::Performed{}}; }
Outcome failed(std::string text) { return Outcome{Outcome::Failed{std::move(text)}}; }
Outcome unconfirmed(std::string text) { return Outcome{Outcome::Unconfirmed{std::move(text)}}; }
// The flag is fixed at false, so an act that claims to have retained something compares unequal to
// each outcome built here.
Outcome partly(std::string done, std::string text) {
  return Outcome{Outcome::PartiallyPerformed{std::move(done), std::move(text), false}};
}

// The key reads "cmux:", workspace, ":", surface. The workspace is A whatever surface is passed,
// which suits these tests because their acts address surface A.
core::SessionKey surface_key(const std::string& surface) {
  return core::SessionKey{core::Transport::Cmux, std::string("cmux:") + kWorkspaceA + ":" + surface,
                          1};
}

// Without a tty the surface keeps what terminal_surface gave it. An empty string is different: it
// is written into the JSON, and that is how the focus test makes a sibling whose tty is not known.
Json surface_with_tty(const std::string& id, const std::string& pane,
                      std::optional<std::string> tty) {
  Json surface = terminal_surface(id, pane);
  if (tty) surface["tty"] = *tty;
  return surface;
}

// One fake cmux and three tmux panes serve the whole suite, while gtest builds a new fixture, and
// so a new application list, for each test. Tests therefore set their own scenario before acting,
// compare request counts as differences, and ask for the pid again instead of keeping it, since
// some of them restart the fake.
class CmuxAct : public ::testing::Test {
 protected:
  // The panes come first because surfaces() builds every scenario from their ids. Panes A and B
  // run cat, which stays alive while its terminal echoes what is pasted, giving the read-back
  // something to find; pane C only has to exist.
  static void SetUpTestSuite() {
    cmux_ = new FakeCmux();
    pane_a_ = cmux_->new_pane({"cat"}, "/tmp");
    pane_b_ = cmux_->new_pane({"cat"}, "/tmp");
    pane_c_ = cmux_->new_pane({"sleep", "600"}, "/tmp");
    ASSERT_TRUE(cmux_->start());
  }
  static void TearDownTestSuite() {
    delete cmux_;
    cmux_ = nullptr;
  }

  // The pid is read for each test because an earlier one may have restarted the fake. The other
  // application starts in front, so a focus act has to move the front to succeed.
  void SetUp() override {
    applications_.add(application(kOtherApp, true));
    applications_.add(application(*cmux_->pid()));
  }

  // Surfaces A and B share pane A of workspace A; surface C is in workspace B. The ttys
  // are the tmux panes' unless given.
  static Json surfaces(std::optional<std::string> tty_a = std::nullopt,
                       std::optional<std::string> tty_b = std::nullopt,
                       std::optional<std::string> tty_c = std::nullopt) {
    // The JSON library turns a braced list into an object when every element is a pair starting
    // with a string, and into an array otherwise. The extra braces around each window, workspace
    // and pane thus make arrays of objects; dropping a pair changes the shape and still compiles.
    return Json::array({{{"id", kWindowA},
                         {"workspaces",
                          {{{"id", kWorkspaceA},
                            {"title", "api"},
                            {"panes",
                             {{{"id", kPaneA},
                               {"surfaces",
                                {surface_with_tty(kSurfaceA, pane_a_, tty_a),
                                 surface_with_tty(kSurfaceB, pane_b_, tty_b)}}}}}},
                           {{"id", kWorkspaceB},
                            {"title", "docs"},
                            {"panes",
                             {{{"id", kPaneB},
                               {"surfaces", {surface_with_tty(kSurfaceC, pane_c_, tty_c)}}}}}}}}}});
  }

  // Each call replaces the whole scenario, so faults from one case do not leak into the next.
  // Faults are keyed by method name. A null health leaves the key out altogether, which is not the
  // same as giving an empty health object.
  static void scenario(Json faults = Json::object(), Json windows = surfaces(),
                       Json health = Json()) {
    Json s = {{"windows", std::move(windows)}, {"faults", std::move(faults)}};
    if (!health.is_null()) s["health"] = std::move(health);
    cmux_->write_scenario(std::move(s));
  }

  // Pairs the pid of the running fake with its start time, since a pid alone can be reused by a
  // later process. It is read from the process table at each call, so it follows the fake through
  // restarts.
  static AppGeneration generation() {
    platform::LinuxProcessInfo processes;
    const auto pid = static_cast<std::uint32_t>(*cmux_->pid());
    const std::uint32_t one[] = {pid};
    processes.refresh(one);
    return AppGeneration{pid, static_cast<std::uint64_t>(processes.process(pid)->start_time)};
  }

  // Runs the act directly, without the lanes, and passes the generation running now. The
  // generation check therefore passes here even after a restart; tests about a stale generation
  // call perform_act themselves or go through the lanes.
  Outcome act(core::ActWork work, const std::string& surface = kSurfaceA,
              std::optional<std::string> expected_tty = std::nullopt) {
    return perform_act(CmuxActWork{surface_key(surface), std::move(work)}, cmux_->environment(),
                       generation(), expected_tty, applications_);
  }

  // A request without a method counts as an empty one. Callers take the number before and after an
  // act and compare the difference, so requests of earlier cases and tests do not matter.
  static std::size_t requests_of(const std::string& method) {
    std::size_t count = 0;
    for (const Json& request : cmux_->requests()) count += request.value("method", "") == method;
    return count;
  }

  static FakeCmux* cmux_;
  static std::string pane_a_, pane_b_, pane_c_;
  // Belongs to one test, so a refused activation or a changed front does not carry over to the
  // next test.
  platform::InProcessApplications applications_;
  support::SystemClock clock_;
};

FakeCmux* CmuxAct::cmux_ = nullptr;
std::string CmuxAct::pane_a_, CmuxAct::pane_b_, CmuxAct::pane_c_;

// A paste is performed only if cmux names the addressed surface, says "delivered", and the text
// then shows up on that surface. A refusal is a failure, a wrong or unnamed surface a partial act,
// and an unclear delivery on the right surface unconfirmed.
TEST_F(CmuxAct, PasteOutcomesAsCmuxAnswers) {
  const std::string queued_reply =
      "cmux queued the paste instead of delivering it, so Return was not sent";
  const std::string undelivered = "cmux accepted the paste but did not report it as delivered";
  const std::string wrote = "wrote the paste to a cmux surface";
  struct Case {
    const char* why;
    Json faults;
    Outcome expected;
  };
  // Most faults replace the result of terminal.paste while the request itself is still logged. The
  // last one breaks surface.read_text instead, which the act needs before it pastes, to know what
  // was already on screen.
  const Case cases[] = {
      {"delivered and shown", Json::object(), performed()},
      {"queued",
       {{"terminal.paste", {{"result", {{"surface_id", kSurfaceA}, {"delivery", "queued"}}}}}},
       unconfirmed(queued_reply)},
      {"no delivery",
       {{"terminal.paste", {{"result", {{"surface_id", kSurfaceA}}}}}},
       unconfirmed(undelivered)},
      {"delivery not text",
       {{"terminal.paste", {{"result", {{"surface_id", kSurfaceA}, {"delivery", 1}}}}}},
       unconfirmed(undelivered)},
      {"refused",
       {{"terminal.paste", {{"ok", false}}}},
       failed("cmux did not accept the paste for the surface it was addressed to")},
      {"another surface",
       {{"terminal.paste", {{"result", {{"surface_id", kSurfaceB}, {"delivery", "delivered"}}}}}},
       partly(wrote, "cmux accepted the paste on a different surface than the one addressed")},
      {"surface not text",
       {{"terminal.paste", {{"result", {{"surface_id", 7}}}}}},
       partly(wrote, "cmux accepted the paste but did not name the addressed surface as a string")},
      {"null result",
       {{"terminal.paste", {{"result", nullptr}}}},
       partly(wrote, "cmux accepted the paste but did not name the addressed surface as a string")},
      {"surface unreadable before",
       {{"surface.read_text", {{"ok", false}}}},
       failed("cmux surface could not be read before paste, so no text was sent")},
  };
  // Numbers the payloads so that no two are alike; a repeated text would already be on screen and
  // could not be confirmed as new.
  int n = 0;
  for (const Case& c : cases) {
    scenario(c.faults);
    // Counted before the Return, which adds no paste request. That Return runs under the same
    // faults and must still be performed, as they touch only terminal.paste and surface.read_text.
    const std::size_t pastes = requests_of("terminal.paste");
    // Each payload on a line of its own, so that no paste wraps across screen lines.
    ASSERT_EQ(act(core::EnterWork{}), performed());
    const std::string payload = "paste number " + std::to_string(++n);
    EXPECT_EQ(act(core::PasteWork{payload}), c.expected) << c.why;
    // Failed covers two cases here, told apart by their text. When cmux refuses the paste, the
    // request did go out and counts as one; only the failed read beforehand leaves the count
    // unchanged.
    const bool sent = c.expected != failed(
                                        "cmux surface could not be read before paste, so no "
                                        "text was sent");
    EXPECT_EQ(requests_of("terminal.paste"), pastes + (sent ? 1 : 0)) << c.why;
  }
}

// The request is written in full, then the connection closes without a reply. The act cannot tell
// whether cmux pasted the text, so it must report neither a clean failure, which would invite a
// second paste, nor success.
TEST_F(CmuxAct, APasteTheConnectionDropsAfterWritingIsPartlyPerformed) {
  scenario({{"terminal.paste", {{"close", true}}}});
  const Outcome outcome = act(core::PasteWork{"dropped after write"});
  // Taken apart instead of compared whole, because the evidence ends with the text of the
  // underlying refusal and only its beginning is fixed here.
  const auto* partial = std::get_if<Outcome::PartiallyPerformed>(&outcome.value);
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->done, "wrote the paste to the cmux socket");
  EXPECT_TRUE(partial->evidence.starts_with(
      "Tarnwick wrote the paste to cmux but could not read its answer: "))
      << partial->evidence;
  EXPECT_EQ(partial->evidence.find("UnconfirmedAfterWrite"), std::string::npos)
      << "the refusal's own text, not its debug form";
  EXPECT_FALSE(partial->retained) << "no tmux buffer holds a cmux paste";
}

// The read-back can only confirm text that was not there before.
TEST_F(CmuxAct, AReadBackThatCannotTellRunsOutTheBudget) {
  // Expected wherever the paste was accepted and reported as delivered, but the read-backs never
  // showed the payload as new text.
  const std::string not_new =
      "cmux accepted the paste but the surface text did not show it as new content";
  scenario();
  // Return starts a fresh line, and the paste after it must itself be confirmed. That proves the
  // text is on the surface before the first case pastes it again.
  ASSERT_EQ(act(core::EnterWork{}), performed());
  ASSERT_EQ(act(core::PasteWork{"already on screen"}), performed());
  struct Case {
    const char* why;
    Json faults;
    std::string payload;
    Outcome expected;
    // A lower bound on the duration: it shows that the act kept looking until its time ran out and
    // did not give up after the first read-back.
    std::chrono::milliseconds at_least;
  };
  // An empty payload can add nothing new to a surface, so it waits out the budget just like a
  // repeated one. In the slow case the handshake takes 1000 ms of the 1.5 s, leaving at most about
  // 500 ms for the first read, the paste and the read-backs together.
  const Case cases[] = {
      {"payload already on screen", Json::object(), "already on screen", unconfirmed(not_new),
       kPasteConfirmBudget},
      {"empty payload", Json::object(), "", unconfirmed(not_new), kPasteConfirmBudget},
      // The handshake eats most of the act's 1.5 s, so a read-back fails before the
      // confirmation budget is spent.
      {"slow handshake",
       {{"system.capabilities", {{"delay_ms", 1000}}}},
       "already on screen",
       unconfirmed("cmux accepted the paste and the surface could not be read back"),
       kActDeadline},
  };
  for (const Case& c : cases) {
    scenario(c.faults);
    // The clock covers the whole act, handshake included, since kActDeadline bounds all of it and
    // not just the read-back.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(act(core::PasteWork{c.payload}), c.expected) << c.why;
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, c.at_least) << c.why;
    // The extra second is slack for a busy machine. With the act's 1.5 s the limit is 2.5 s,
    // enough to catch an act that ignores its deadline.
    EXPECT_LT(took, kActDeadline + 1s) << c.why;
  }
}

// Return has no read-back, so the reply is the only evidence: it must name the addressed surface
// and carry queued as the JSON value false.
TEST_F(CmuxAct, ReturnOutcomesAsCmuxAnswers) {
  const std::string sent = "sent Return to a cmux surface";
  const std::string queued = "cmux queued Return or did not report whether it queued";
  struct Case {
    const char* why;
    Json faults;
    Outcome expected;
  };
  // The text "false" is not accepted in place of the boolean, and a missing member counts as not
  // reported. A wrong or missing surface gives a partial act even with queued false, because the
  // key did go somewhere.
  const Case cases[] = {
      {"not queued", Json::object(), performed()},
      {"queued",
       {{"surface.send_key", {{"result", {{"surface_id", kSurfaceA}, {"queued", true}}}}}},
       unconfirmed(queued)},
      {"queued not said",
       {{"surface.send_key", {{"result", {{"surface_id", kSurfaceA}}}}}},
       unconfirmed(queued)},
      {"queued as text",
       {{"surface.send_key", {{"result", {{"surface_id", kSurfaceA}, {"queued", "false"}}}}}},
       unconfirmed(queued)},
      {"refused",
       {{"surface.send_key", {{"ok", false}}}},
       failed("cmux did not accept Return for the surface it was addressed to")},
      {"another surface",
       {{"surface.send_key", {{"result", {{"surface_id", kSurfaceC}, {"queued", false}}}}}},
       partly(sent, "cmux accepted Return on a different surface than the one addressed")},
      {"surface not text",
       {{"surface.send_key", {{"result", {{"queued", false}}}}}},
       partly(sent, "cmux accepted Return but did not name the addressed surface as a string")},
  };
  for (const Case& c : cases) {
    scenario(c.faults);
    EXPECT_EQ(act(core::EnterWork{}), c.expected) << c.why;
  }
  // Kept out of the table because the evidence ends with the refusal's own text, so only its
  // beginning can be compared.
  scenario({{"surface.send_key", {{"close", true}}}});
  const Outcome unanswered = act(core::EnterWork{});
  // Return without an answer is Unconfirmed, where a paste without one is PartiallyPerformed; the
  // two acts must not be given a common expectation.
  const auto* text = std::get_if<Outcome::Unconfirmed>(&unanswered.value);
  ASSERT_NE(text, nullptr);
  // The kind name is expected here: this evidence carries the refusal in its debug form, while the
  // paste evidence must not.
  EXPECT_TRUE(text->evidence.starts_with("cmux send_key did not answer: UnconfirmedAfterWrite("))
      << text->evidence;
}

// Focus has two stages. If a tty is given, the tree must first show that it belongs to the
// addressed surface and to no sibling in the same pane; only then is cmux asked to focus, brought
// to the front and read back. A doubt in the first stage sends no focus request.
TEST_F(CmuxAct, FocusTiesTheTerminalToOneSurfaceAndReadsItBackInFront) {
  const std::string not_alone =
      "cmux does not tie that tmux client's terminal to this surface alone, so Tarnwick did not "
      "switch to it";
  struct Case {
    const char* why;
    // With nullopt the tty check does not apply, and the act goes straight to the focus request.
    std::optional<std::string> expected_tty;
    Json windows;
    Json faults;
    // Makes the application list refuse to bring cmux forward, so the focus request succeeds while
    // the other application stays in front.
    bool refuse_activation;
    Outcome expected;
  };
  // "/dev/ttys004", "ttys004" and " ttys004\n" all name the same tty, so both sides are compared
  // without the prefix and the surrounding space. Surface B shares pane A with the target, so an
  // equal or empty tty there defeats the check; surface C, in another workspace, may show the same
  // tty. A refused tree leaves the tie unproven and ends the same way.
  const Case cases[] = {
      {"no tty to check", std::nullopt, surfaces(), Json::object(), false, performed()},
      {"/dev form against a bare tty", "/dev/ttys004", surfaces("ttys004", "ttys005"),
       Json::object(), false, performed()},
      {"bare form against a /dev tty", " ttys004\n", surfaces("/dev/ttys004", "/dev/ttys005"),
       Json::object(), false, performed()},
      {"another pane may share it", "/dev/ttys004", surfaces("ttys004", "ttys005", "ttys004"),
       Json::object(), false, performed()},
      {"a sibling with the same tty", "/dev/ttys004", surfaces("ttys004", "/dev/ttys004"),
       Json::object(), false, unconfirmed(not_alone)},
      {"a sibling without a tty", "/dev/ttys004", surfaces("ttys004", ""), Json::object(), false,
       unconfirmed(not_alone)},
      {"the surface shows another tty", "/dev/ttys004", surfaces("ttys009", "ttys005"),
       Json::object(), false, unconfirmed(not_alone)},
      {"the tree is refused",
       "/dev/ttys004",
       surfaces("ttys004", "ttys005"),
       {{"system.tree", {{"ok", false}}}},
       false,
       unconfirmed(not_alone)},
      {"focus refused",
       std::nullopt,
       surfaces(),
       {{"surface.focus", {{"ok", false}}}},
       false,
       failed("cmux did not focus the surface it was addressed to")},
      {"another application keeps the front", std::nullopt, surfaces(), Json::object(), true,
       unconfirmed("cmux did not read back the surface as active in the frontmost app")},
  };
  for (const Case& c : cases) {
    // A successful case leaves cmux in front, so the other application is added again as active.
    // Without this a later case could pass without activating anything.
    applications_.add(application(kOtherApp, true));
    // Set for every case, false included, which also clears a refusal left by the case before.
    applications_.refuse_activation(*cmux_->pid(), c.refuse_activation);
    scenario(c.faults, c.windows);
    // Surface C is active first, so a read-back cannot pass on an earlier case's focus.
    ASSERT_TRUE(
        round_trip_on(EndpointCall{cmux_->socket_path(), cmux_->pid(), Deadline::clock::now() + 5s},
                      "surface.focus", surface_params(kSurfaceC)));
    // Taken after the direct focus on surface C, which would otherwise be counted as the act's own
    // request.
    const std::size_t focuses = requests_of("surface.focus");
    EXPECT_EQ(act(core::FocusWork{}, kSurfaceA, c.expected_tty), c.expected) << c.why;
    // A refused focus and a refused activation still count one request, since both happen after
    // the tty check. Only the cases stopped by that check count none.
    const bool checked_out = c.expected != unconfirmed(not_alone);
    EXPECT_EQ(requests_of("surface.focus"), focuses + (checked_out ? 1 : 0)) << c.why;
    // The outcome alone is the act's own claim; these two lines check it against the fake's state
    // and the application list.
    if (c.expected == performed()) {
      EXPECT_EQ(cmux_->focused(), kSurfaceA) << c.why;
      EXPECT_EQ(applications_.frontmost()->pid, *cmux_->pid()) << c.why;
    }
  }
  // The last case of the table leaves the refusal switched on.
  applications_.refuse_activation(*cmux_->pid(), false);
  scenario({{"surface.focus", {{"close", true}}}});
  const Outcome unanswered = act(core::FocusWork{});
  const auto* text = std::get_if<Outcome::Unconfirmed>(&unanswered.value);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->evidence.starts_with("cmux focus did not answer: ")) << text->evidence;
}

// Three checks come before any act: the key must name a cmux surface, the socket must be usable,
// and the process behind it must be the remembered generation. Paste, Return and focus must fail
// with the same words, so each case is run with all three.
TEST_F(CmuxAct, EveryActChecksTheTargetTheSocketAndTheGeneration) {
  scenario();
  const std::string not_selected =
      "the cmux app on this socket is not the selected generation, so nothing was sent";
  const AppGeneration now = generation();
  struct Case {
    const char* why;
    core::SessionKey key;
    SocketEnvironment environment;
    // The generation the act is judged against, as a scan would have left it; nullopt means no
    // scan has seen a cmux.
    std::optional<AppGeneration> remembered;
    Outcome expected;
  };
  // The key must be of the cmux transport and have something after its last colon, so "cmux:ws:"
  // and a bare id both fail. The generation must match in both halves: a start time 5 lower or a
  // pid 1 higher is enough for a refusal.
  const Case cases[] = {
      {"a tmux key", core::SessionKey{core::Transport::Tmux, "cmux:ws:" + std::string(kSurfaceA)},
       cmux_->environment(), now, failed("the target is not a cmux surface")},
      {"no surface after the colon", core::SessionKey{core::Transport::Cmux, "cmux:ws:"},
       cmux_->environment(), now, failed("the target is not a cmux surface")},
      {"no colon", core::SessionKey{core::Transport::Cmux, kSurfaceA}, cmux_->environment(), now,
       failed("the target is not a cmux surface")},
      {"no socket", surface_key(kSurfaceA),
       SocketEnvironment{(cmux_->folder() / "absent.sock").string(), std::nullopt, ::geteuid()},
       now, failed("the cmux socket is not usable: NoSocket")},
      {"never scanned", surface_key(kSurfaceA), cmux_->environment(), std::nullopt,
       failed(not_selected)},
      {"another start time", surface_key(kSurfaceA), cmux_->environment(),
       AppGeneration{now.first, now.second - 5}, failed(not_selected)},
      {"another process", surface_key(kSurfaceA), cmux_->environment(),
       AppGeneration{now.first + 1, now.second}, failed(not_selected)},
  };
  for (const core::ActWork& work :
       {core::ActWork{core::PasteWork{"x"}}, core::ActWork{core::EnterWork{}},
        core::ActWork{core::FocusWork{}}}) {
    for (const Case& c : cases) {
      // The total so far, whatever the method, so that any request the act adds will show.
      const std::size_t asked = cmux_->requests().size();
      EXPECT_EQ(perform_act(CmuxActWork{c.key, work}, c.environment, c.remembered, std::nullopt,
                            applications_),
                c.expected)
          << c.why;
      // At most one and not exactly one, because the cases share this bound: a wrong generation is
      // found after the handshake, while an absent socket never reaches the fake.
      EXPECT_LE(cmux_->requests().size(), asked + 1) << c.why << ": nothing past the handshake";
    }
  }
}

// A probe reads the surface whatever the facts say: every case expects the same pane observation,
// and only the facts vary.
TEST_F(CmuxAct, AProbeReadsTheSurfaceAndWhatCmuxCanDoOnIt) {
  const AppGeneration now = generation();
  // The instance the core would hold after a scan of the cmux now running, built from the same pid
  // and start time as its generation.
  const core::ServerInstanceId same{now.first, now.second};
  auto upper = [](std::string text) {
    // The cast matters because toupper is undefined for negative values, and a plain char may be
    // negative.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  // A health entry listing one terminal surface, with the in-window flag the case needs.
  auto listed = [](std::string id, bool in_window) {
    return Json::array({{{"id", std::move(id)}, {"type", "terminal"}, {"in_window", in_window}}});
  };
  struct Case {
    const char* why;
    std::optional<core::ServerInstanceId> instance;
    Json health;
    // In these cases the first fact drops to 0 when the instance is not the running cmux or not
    // known, and the second when health does not show the surface in a window.
    core::NativeAdapterFacts facts;
  };
  // Ids are matched without regard to case, so the capitals still count as in the window. Health
  // that is not a list costs only the second fact and does not make the probe fail.
  const Case cases[] = {
      {"the scanned cmux, in its window", same, Json(), {1, 1, 1, 1, 1, 1}},
      {"another start time",
       core::ServerInstanceId{now.first, now.second - 5},
       Json(),
       {0, 1, 1, 1, 1, 1}},
      {"no instance known", std::nullopt, Json(), {0, 1, 1, 1, 1, 1}},
      {"not in a window", same, {{kWorkspaceA, listed(kSurfaceA, false)}}, {1, 0, 1, 1, 1, 1}},
      {"listed in capitals",
       same,
       {{kWorkspaceA, listed(upper(kSurfaceA), true)}},
       {1, 1, 1, 1, 1, 1}},
      {"health unusable", same, {{kWorkspaceA, "no list"}}, {1, 0, 1, 1, 1, 1}},
  };
  // Asked of tmux directly, to have a value to compare with that does not come from the probe.
  const std::string tty = cmux_->panes().pane_tty(pane_a_);
  for (const Case& c : cases) {
    scenario(Json::object(), surfaces(), c.health);
    const lane::ProbeObservation seen =
        probe_once(kSurfaceA, "cat", c.instance, 5s, cmux_->environment(), clock_);
    const core::PaneObservation* pane = seen.reading.observation();
    ASSERT_NE(pane, nullptr) << c.why;
    EXPECT_EQ(pane->pane_id, kSurfaceA) << c.why;
    EXPECT_EQ(pane->tty, tty) << c.why;
    EXPECT_EQ(pane->current_command, "cat") << c.why;
    EXPECT_EQ(pane->session_attached, 1u) << c.why;
    // Wrapped in an optional so that finding no process on the tty makes the comparison fail
    // instead of dereferencing nothing.
    EXPECT_EQ(std::optional<std::uint32_t>(pane->pane_pid), lane::pid_on_tty(tty)) << c.why;
    EXPECT_EQ(seen.foreground, core::ForegroundReading::Matches) << c.why;
    EXPECT_EQ(seen.native_facts, c.facts) << c.why;
  }
}

// Two kinds of nothing must stay apart: cmux answered and the surface is gone, which reads as a
// dead pane, or cmux gave no usable answer, which reads as a probe without output.
TEST_F(CmuxAct, AProbeThatSeesNothingSaysSo) {
  // Built through the core's own reader, so the expectation follows whatever the core makes of
  // absent output.
  const core::ProbeReading no_output = core::read_pane_probe(kSurfaceA, std::nullopt);
  const core::ProbeReading dead{core::ProbeReading::Invalid{{core::ProbeFault::PaneDead{}}}};
  struct Case {
    const char* why;
    std::string surface;
    SocketEnvironment environment;
    Json faults;
    std::chrono::nanoseconds budget;
    core::ProbeReading reading;
    std::optional<core::NativeAdapterFacts> facts;
  };
  // An id that surfaces() does not list, as if the surface had been closed after the last scan.
  const std::string closed = "3f3f3f3f-0000-4000-8000-00000000003f";
  // The closed surface still yields facts, because cmux answered: the first two are 0, as no
  // instance is given and no window shows it, while the rest describe cmux itself. The other cases
  // get none. In the last one a 300 ms reply meets a 100 ms budget.
  const Case cases[] = {
      {"a surface closed since the scan", closed, cmux_->environment(), Json::object(), 5s, dead,
       core::NativeAdapterFacts{0, 0, 1, 1, 1, 1}},
      {"no socket", kSurfaceA,
       SocketEnvironment{(cmux_->folder() / "absent.sock").string(), std::nullopt, ::geteuid()},
       Json::object(), 5s, no_output, std::nullopt},
      {"the tree refused",
       kSurfaceA,
       cmux_->environment(),
       {{"system.tree", {{"ok", false}}}},
       5s,
       no_output,
       std::nullopt},
      {"the budget spent on the handshake",
       kSurfaceA,
       cmux_->environment(),
       {{"system.capabilities", {{"delay_ms", 300}}}},
       100ms,
       no_output,
       std::nullopt},
  };
  for (const Case& c : cases) {
    scenario(c.faults);
    const lane::ProbeObservation seen =
        probe_once(c.surface, "cat", std::nullopt, c.budget, c.environment, clock_);
    EXPECT_EQ(seen.reading, c.reading) << c.why;
    EXPECT_EQ(seen.foreground, core::ForegroundReading::Unknown) << c.why;
    EXPECT_EQ(seen.native_facts, c.facts) << c.why;
  }
  // A key that names no surface asks cmux nothing.
  const std::size_t asked = cmux_->requests().size();
  // The request count is compared exactly here: with no surface to look for, even the handshake is
  // skipped.
  const lane::ProbeObservation none =
      probe_once("", "cat", std::nullopt, 5s, cmux_->environment(), clock_);
  EXPECT_EQ(none.reading, core::read_pane_probe("", std::nullopt));
  EXPECT_EQ(none.native_facts, std::nullopt);
  EXPECT_EQ(cmux_->requests().size(), asked);
}

// The lanes as the shell starts them: the act lane judges every act against the
// generation the last scan remembered, so a restarted cmux gets nothing until a scan
// has seen it; the probe lane hands the core the facts with its reading.
TEST_F(CmuxAct, TheLanesRefuseARestartedCmuxUntilTheNextScan) {
  scenario();
  ScriptedCore core;
  // Room for 8 requests is plenty, since the helpers below wait for each report before sending the
  // next.
  auto probes = std::make_shared<support::BoundedQueue<core::ProbeRequest>>(8);
  auto acts = std::make_shared<support::BoundedQueue<core::ActRequest>>(8);
  auto applications = std::make_shared<platform::InProcessApplications>();
  CmuxLaneEquipment with;
  with.clock = std::make_shared<support::SystemClock>();
  // Captures nothing because cmux_ is static.
  with.environment = [] { return cmux_->environment(); };
  // A list of the lanes' own, left empty: the acts sent here are Return, which does not touch the
  // front, and a paste that is refused.
  with.applications = applications;
  CmuxInjectionLanes lanes =
      spawn_injection_adapter(router::LaneReceiver<core::ProbeRequest>(probes),
                              router::LaneReceiver<core::ActRequest>(acts), core.handle(), with);
  std::uint64_t token = 0;
  // Sends one act and waits until as many reports have arrived as tokens were given out, so the
  // last report belongs to this request. This holds only while acts go one at a time.
  auto act_now = [&](core::ActWork work, core::TransportActKind kind) -> core::InjectionOutcome {
    core::ActRequest request;
    request.work = std::move(work);
    request.target = surface_key(kSurfaceA);
    request.token = ++token;
    request.authorisation = kind;
    EXPECT_TRUE(acts->send(std::move(request)));
    EXPECT_TRUE(core.wait_until([&](const auto& seen) { return seen.acts.size() == token; }, 20s));
    return core.seen().acts.back().outcome;
  };
  std::uint64_t probe = 0;
  // The same counting scheme for probes, with a counter of its own because the core collects the
  // two kinds of report separately.
  auto probe_now = [&](std::optional<core::ServerInstanceId> instance) -> core::ProbeReport {
    core::ProbeRequest request;
    request.expected_command = "cat";
    request.probe = ++probe;
    request.target = surface_key(kSurfaceA);
    request.server_instance = instance;
    request.budget = 5s;
    EXPECT_TRUE(probes->send(std::move(request)));
    EXPECT_TRUE(
        core.wait_until([&](const auto& seen) { return seen.probes.size() == probe; }, 20s));
    return core.seen().probes.back();
  };

  const std::string not_selected =
      "the cmux app on this socket is not the selected generation, so nothing was sent";
  // Must come before the first act: the lane judges by the generation a scan remembered, and
  // nothing else here supplies one. The scan is called directly and hands the lanes nothing, so
  // they find the generation in state they share with it.
  scan_once(1, cmux_->environment(), clock_);
  const AppGeneration first = generation();
  EXPECT_EQ(act_now(core::EnterWork{}, core::TransportActKind::Enter), performed());
  const core::ProbeReport seen = probe_now(core::ServerInstanceId{first.first, first.second});
  EXPECT_TRUE(std::holds_alternative<core::PaneObservation>(seen.pane));
  EXPECT_EQ(seen.native_facts, (core::NativeAdapterFacts{1, 1, 1, 1, 1, 1}));

  // Starts a new process on the same socket, so the remembered generation goes stale while the
  // path stays valid.
  ASSERT_TRUE(cmux_->start());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(act_now(core::PasteWork{"after a restart"}, core::TransportActKind::Paste),
            failed(not_selected));
  // The token has already been raised by act_now: Return was 1 and this paste is 2, so the line
  // names port-request-2.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: port-request-" + std::to_string(token) +
                " did not perform its paste: " + not_selected + "\n");
  // A second refusal shows that the failed paste did not quietly adopt the new generation.
  EXPECT_EQ(act_now(core::EnterWork{}, core::TransportActKind::Enter), failed(not_selected));
  // A probe only reads, so it is not refused after the restart; the first fact falls to 0 and
  // tells the core that this is another instance.
  const core::ProbeReport stale = probe_now(core::ServerInstanceId{first.first, first.second});
  EXPECT_EQ(stale.native_facts, (core::NativeAdapterFacts{0, 1, 1, 1, 1, 1}));

  // The second scan remembers the new process, after which the same act goes through with the
  // lanes untouched.
  scan_once(2, cmux_->environment(), clock_);
  EXPECT_EQ(act_now(core::EnterWork{}, core::TransportActKind::Enter), performed());
  // The queues are closed before the joins, because lanes still waiting for requests would keep
  // the joins from returning.
  probes->close();
  acts->close();
  lanes.probe.join();
  lanes.act.join();
}

// A cmux whose version cannot be trusted or is too old to report delivery gets no paste;
// Return and focus still go ahead. Every case restarts the fake, so it runs last.
TEST_F(CmuxAct, PasteNeedsATrustedVersionThatReportsDelivery) {
  const std::string cannot =
      "this cmux cannot report whether a paste was delivered or queued, so no text was sent";
  struct Case {
    const char* why;
    const char* version;
    // Rewrites the bundle's Info.plist once cmux runs, so the file no longer vouches for the
    // process.
    bool changed_after_start;
    Outcome paste;
  };
  // 0.65.0 lies just under the first version that reports delivery. The last case runs 0.65.1
  // unchanged, which shows that the refusal before it came from the rewritten file and not from
  // the number.
  const Case cases[] = {
      {"older than 0.65.1", "0.65.0", false, failed(cannot)},
      {"bundle changed since the start", "0.65.1", true, failed(cannot)},
      {"0.65.1 again", "0.65.1", false, performed()},
  };
  for (const Case& c : cases) {
    // Written before the start, so that the file is not newer than the process; the other order
    // would make every case untrusted.
    write_file(cmux_->info_plist(), info_plist(c.version, "1", ""));
    ASSERT_TRUE(cmux_->start()) << c.why;
    // The restart gave cmux a new pid, and the focus act below can bring forward only an
    // application in the list.
    applications_.add(application(*cmux_->pid()));
    // The content is the same as before, so only the modification time can cause the refusal.
    if (c.changed_after_start) write_file(cmux_->info_plist(), info_plist(c.version, "1", ""));
    scenario();
    // The reason is part of the payload, so each case pastes a different text.
    EXPECT_EQ(act(core::PasteWork{std::string("version check ") + c.why}), c.paste) << c.why;
    EXPECT_EQ(act(core::EnterWork{}), performed()) << c.why;
    EXPECT_EQ(act(core::FocusWork{}), performed()) << c.why;
  }
}

}  // namespace
}  // namespace tarnwick::transports::cmux
