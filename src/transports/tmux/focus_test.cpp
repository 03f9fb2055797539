// The focus act against a fake tmux, and the walk to the terminal application and its
// window raise against the in-process application model and a scripted accessibility.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/scripted_accessibility.hpp"
#include "src/transports/tmux/fake_runner.hpp"
#include "src/transports/tmux/focus_client.hpp"
#include "src/transports/tmux/host_application.hpp"
#include "src/transports/tmux/pane_injector.hpp"

namespace tarnwick::transports::tmux {
namespace {

using namespace std::chrono_literals;
using Outcome = core::InjectionOutcome;
using Fact = core::TmuxFocusFact;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The socket path doubles as the marker in window titles: tests that want a window recognised put
// this path in its title.
const TmuxTarget kFocusTarget{"/tmp/tmux-501/work", "%3"};
// First half of the expected evidence when the pane was selected but no client was switched;
// kMoved replaces it once switch-client has succeeded.
constexpr auto kOnServer = "made the pane and its window current on the tmux server";
constexpr auto kMoved = "moved the tmux client to that pane, so the terminal is showing it";

// Writes one line as parse_client_part reads it. The default session already holds a separator, so
// it fills two fields, id and name. The trailing newline lets tests join several clients with "+".
std::string client(int activity, const std::string& name, int pid, const std::string& tty,
                   const std::string& session = "$0|main") {
  return fmt::format("client|{}|{}|{}|{}|{}\n", activity, name, pid, tty, session);
}

// Clients b and c tie at 9, so c, listed later, replaces b; d comes last with 7 and must not
// replace c.
TEST(MostRecentClient, GreatestActivityLastListedOnTie) {
  EXPECT_EQ(most_recent_client(client(5, "a", 10, "/dev/pts/1") + client(9, "b", 11, "/dev/pts/2") +
                               client(9, "c", 12, "/dev/pts/3") + client(7, "d", 13, "/dev/pts/4")),
            (FocusClient{"c", 12u}));
  // Output that is present but does not parse counts as having no client, not as an error.
  EXPECT_EQ(most_recent_client("garbage\n"), std::nullopt);
}

// A server whose pane's session has `session` clients and whose server lists `server`;
// the process table walks 500 -> 400 -> 300 -> 1.
class Focus : public ::testing::Test {
 protected:
  // Tells the two listings apart by "-t": with it the call asks for the clients of one session,
  // without it for the server's. The handler reads the strings when it is called, so a test may
  // set or change them after construction.
  Focus() {
    tmux_.on("list-clients", [this](const std::vector<std::string>& args) {
      bool session = std::find(args.begin(), args.end(), "-t") != args.end();
      return exited(0, session ? session_clients_ : server_clients_);
    });
  }
  // Builds a new injector on each call, so a test that replaces clock_, applications_,
  // accessibility_ or parent_of_ sees the replacement in its next focus.
  FocusResult focus() {
    return PaneInjector(std::make_shared<const std::string>("tmux"), clock_, tmux_.runner(),
                        DesktopServices{applications_, accessibility_, parent_of_})
        .focus(kFocusTarget);
  }
  // Registers a regular application under `pid`. Tests pass 300, the last process above client 500
  // before the launcher, so the walk has to pass 400 first.
  void terminal_at(std::int32_t pid, bool active = false) {
    applications_->add({pid, platform::ActivationPolicy::Regular, "Terminal",
                        "com.googlecode.iterm2", false, active});
  }

  FakeRunner tmux_;
  // Real time by default; the budget test swaps in a fake clock to control how much of the focus
  // has elapsed.
  std::shared_ptr<const support::ClockPort> clock_ = std::make_shared<support::SystemClock>();
  std::string session_clients_;
  std::string server_clients_;
  std::shared_ptr<platform::InProcessApplications> applications_ =
      std::make_shared<platform::InProcessApplications>();
  std::shared_ptr<platform::ScriptedAccessibility> accessibility_ =
      std::make_shared<platform::ScriptedAccessibility>();
  // Ends at 1, the system launcher, and has no entry for other pids such as 900 or 501, whose
  // parents therefore read as unknown.
  platform::ParentProcess parent_of_ = [](std::int32_t pid) -> std::optional<std::int32_t> {
    const std::map<std::int32_t, std::int32_t> parents = {{500, 400}, {400, 300}, {300, 1}};
    auto found = parents.find(pid);
    if (found == parents.end()) return std::nullopt;
    return found->second;
  };
};

// Selecting the pane is the step everything else rests on: when it fails, the outcome is Failed,
// not partial, and carries tmux's exit code and error text.
TEST_F(Focus, PaneThatCannotBeSelectedFails) {
  tmux_.on("select-pane", [](const auto&) { return exited(1, "", "can't find pane: %3"); });
  FocusResult result = focus();
  EXPECT_EQ(
      result.outcome,
      (Outcome{Outcome::Failed{"the pane could not be made active: exit 1: can't find pane: %3"}}));
  EXPECT_EQ(result.fact, std::nullopt);
  // Nothing ran after the refusal: no select-window, no client listing, and no switch that could
  // move a client to the wrong place.
  EXPECT_THAT(tmux_.commands(), ElementsAre("select-pane"));
}

// Activity 8 beats 3, so the client with pid 500 is moved. No application is registered, so the
// walk 500, 400, 300 reaches 1 and finds nothing to activate, yet the move still stands as a fact.
TEST_F(Focus, OnLinuxTheMovedClientEndsAtTheLauncher) {
  session_clients_ =
      client(3, "/dev/pts/7", 900, "/dev/pts/7") + client(8, "/dev/pts/8", 500, "/dev/pts/8");
  FocusResult result = focus();
  EXPECT_EQ(result.outcome,
            (Outcome{Outcome::PartiallyPerformed{
                kMoved,
                "no application was brought forward: no application is showing that tmux client — "
                "the processes above it end at the system launcher",
                false}}));
  EXPECT_EQ(result.fact, (Fact{Fact::MovedClient{"/dev/pts/8"}}));
  auto calls = tmux_.calls();
  // Index 3 makes the order of calls part of the test: the switch is the fourth command. "-c"
  // names the more active client and "-t" the pane itself, not its session.
  EXPECT_THAT(calls[3].args, ElementsAre("-f", "/dev/null", "-S", kFocusTarget.socket_path,
                                         "switch-client", "-c", "/dev/pts/8", "-t", "%3"));
}

// The session's own listing stays empty throughout, so the server's listing decides: no client
// moves nothing, three clients on other sessions are left alone because none is the obvious
// choice, and a single client is switched over.
TEST_F(Focus, ClientDecisionWhenTheSessionHasNone) {
  struct Case {
    std::string server;
    Outcome outcome;
    std::optional<Fact> fact;
  };
  const Case cases[] = {
      {"",
       Outcome{Outcome::PartiallyPerformed{
           kOnServer, "no tmux client is attached to that server, so no screen moved to it",
           false}},
       Fact{Fact::NoAttachedClient{}}},
      {client(1, "a", 500, "/dev/pts/1", "$1|other") +
           client(2, "b", 501, "/dev/pts/2", "$1|other") +
           client(3, "c", 502, "/dev/pts/3", "$2|third"),
       Outcome{Outcome::PartiallyPerformed{kOnServer,
                                           "no tmux client shows that session and 3 clients show "
                                           "other sessions, so Tarnwick moved none of them",
                                           false}},
       Fact{Fact::NoAttachedClient{}}},
      // The server's only client is switched over.
      {client(1, "only", 500, "/dev/pts/4", "$1|other"),
       Outcome{Outcome::PartiallyPerformed{
           kMoved,
           "no application was brought forward: no application is showing that tmux client — the "
           "processes above it end at the system launcher",
           false}},
       Fact{Fact::MovedClient{"/dev/pts/4"}}},
  };
  // Only the server's listing changes between cases; it is also the failure message, so the first
  // case prints an empty one.
  for (const auto& c : cases) {
    server_clients_ = c.server;
    FocusResult result = focus();
    EXPECT_EQ(result.outcome, c.outcome) << c.server;
    EXPECT_EQ(result.fact, c.fact) << c.server;
  }
}

// A switch that timed out is not the same as having no client: the fact stays empty instead of
// NoAttachedClient. The evidence falls back to kOnServer, since the earlier selection did succeed.
TEST_F(Focus, SwitchClientTimingOutGivesNoFact) {
  session_clients_ = client(3, "c", 500, "/dev/pts/7");
  tmux_.on("switch-client", [](const auto&) { return timed_out(25ms); });
  FocusResult result = focus();
  EXPECT_EQ(result.outcome,
            (Outcome{Outcome::PartiallyPerformed{
                kOnServer, "no attached tmux client moved to them: timed out after 25ms", false}}));
  EXPECT_EQ(result.fact, std::nullopt);
}

// The full success path: the walk from 500 finds the terminal at 300, it is activated once, and
// the one window of three whose title holds the socket path is raised.
TEST_F(Focus, RaisesTheWindowShowingTheSocket) {
  session_clients_ = client(3, "c", 500, "/dev/pts/7");
  terminal_at(300);
  // Without this permission the focus would stop after activation, as the "not trusted" case below
  // shows.
  accessibility_->set_trusted(true);
  accessibility_->add(300, {std::vector<platform::ScriptedWindow>{
                               {std::optional<std::string>("notes")},
                               {std::optional<std::string>("tmux " + kFocusTarget.socket_path)},
                               {std::optional<std::string>("mail")}}});
  FocusResult result = focus();
  EXPECT_EQ(result.outcome, Outcome{Outcome::Performed{}});
  EXPECT_THAT(accessibility_->raised(), ElementsAre("tmux " + kFocusTarget.socket_path));
  EXPECT_EQ(applications_->activations(300), 1);
}

// In these cases the tmux client has moved and the application was found, so the first half stays
// kMoved and only the explanation of what fell short varies.
TEST_F(Focus, WordsEveryWayTheApplicationStageFallsShort) {
  using W = platform::ScriptedWindow;
  using Windows = std::vector<W>;
  auto title = [](std::string text) { return W{std::optional<std::string>(std::move(text))}; };
  // A title counts as marked when it contains the socket path, so "marked" and "marked 2" both
  // match and leave two candidates.
  const std::string marked = "tmux " + kFocusTarget.socket_path;
  struct Case {
    std::string name;
    bool trusted;
    platform::ScriptedApplication windows;
    bool already_active;
    std::string failure;
  };
  // One marked window is not enough while another title is unreadable: that case ends with the
  // same wording as two marked windows. A lone unmarked window is still raised, but reported as
  // unidentified. A timeout is worded as possibly done, a refusal as not done.
  const Case cases[] = {
      {"not trusted",
       false,
       {Windows{}},
       false,
       "macOS accepted the request to activate Terminal, but Tarnwick could not go on to raise its "
       "window and cannot tell whether it came forward — allow Tarnwick to control this computer "
       "in "
       "System Settings, Privacy & Security, Accessibility"},
      {"two marked of three",
       true,
       {Windows{title(marked), title(marked + " 2"), title("x")}},
       false,
       "Tarnwick asked macOS to activate Terminal but could not tell which of its 3 windows is "
       "showing that pane, so it moved none of them — switch to the right window yourself"},
      {"one unreadable among three",
       true,
       {Windows{title(marked), W{platform::AxError::from_status(-25205, "AXTitle")}, title("x")}},
       false,
       "Tarnwick asked macOS to activate Terminal but could not tell which of its 3 windows is "
       "showing that pane, so it moved none of them — switch to the right window yourself"},
      {"only window, not identified, even when frontmost",
       true,
       {Windows{title("x")}},
       true,
       "Terminal was activated and an unidentified window accepted a raise, so Tarnwick cannot "
       "confirm that session's tab or window is in front"},
      {"window list does not answer",
       true,
       {platform::AxError::from_status(platform::AxError::kCannotComplete, "AXWindows")},
       false,
       "Tarnwick asked Terminal to bring that window forward and did not hear back: its window "
       "list did not answer within the messaging timeout — it may well be in front of you"},
      {"no windows",
       true,
       {Windows{}},
       false,
       "Terminal was activated but had no window to bring forward — the session may be showing in "
       "a window Tarnwick cannot see"},
      {"raise refused",
       true,
       {Windows{W{std::optional<std::string>(marked),
                  platform::AxError::from_status(-25200, "AXRaise")}}},
       false,
       "Terminal was activated but its window did not come forward: its window refused to come "
       "forward (AX failure)"},
      {"window list unsupported",
       true,
       {platform::AxError::from_status(-25205, "AXWindows")},
       false,
       "Terminal was activated, but Tarnwick could not reach its windows to bring the right one "
       "forward (its windows could not be read (attribute unsupported: AXWindows)) — it cannot "
       "tell whether it is in front of you"},
  };
  // Names another session than the helper's default. With it, the case whose terminal is already
  // active still reports kMoved; the next test uses the default session and two unmarked windows
  // and gets the "already attached" wording instead.
  session_clients_ = client(3, "c", 500, "/dev/pts/7", "$1|other");
  for (const auto& c : cases) {
    // New fakes per case, so windows, permission and activations from one case cannot leak into
    // the next. The tmux fake is kept.
    applications_ = std::make_shared<platform::InProcessApplications>();
    accessibility_ = std::make_shared<platform::ScriptedAccessibility>();
    // Must use the pid the windows are added under below, or the application found by the walk
    // would have no scripted windows.
    terminal_at(300, c.already_active);
    accessibility_->set_trusted(c.trusted);
    accessibility_->add(300, c.windows);
    EXPECT_EQ(focus().outcome, (Outcome{Outcome::PartiallyPerformed{kMoved, c.failure, false}}))
        << c.name;
  }
}

// With the terminal already in front and neither title marked, activating it proves nothing about
// which window is visible, so the outcome stays partial and tells the user where to look.
TEST_F(Focus, AlreadyFrontmostWithAttachedClientCannotConfirm) {
  session_clients_ = client(3, "c", 500, "/dev/pts/7");
  terminal_at(300, true);
  accessibility_->set_trusted(true);
  accessibility_->add(300,
                      {std::vector<platform::ScriptedWindow>{{std::optional<std::string>("a")},
                                                             {std::optional<std::string>("b")}}});
  EXPECT_EQ(
      focus().outcome,
      (Outcome{Outcome::PartiallyPerformed{
          "made the pane and its window current in the tmux client already attached to that "
          "session",
          "the terminal application showing that client was already frontmost, so Tarnwick "
          "cannot confirm the pane you were sent to is the one on screen — if that session is "
          "in another window or tab, switch to it there",
          false}}));
}

// A refused activation ends the focus before windows matter, so no accessibility is scripted here.
// The second half checks the bundle lookup, which shares the client and the process walk but does
// not depend on activation being allowed.
TEST_F(Focus, ActivationRefusedAndHostBundle) {
  session_clients_ = client(3, "c", 500, "/dev/pts/7");
  terminal_at(300);
  applications_->refuse_activation(300);
  EXPECT_EQ(focus().outcome,
            (Outcome{Outcome::PartiallyPerformed{
                kMoved, "macOS did not let Tarnwick bring Terminal forward", false}}));
  // One injector serves both lookups below; its runner reads the fixture's listings at call time,
  // so clearing them between the calls takes effect.
  PaneInjector injector(std::make_shared<const std::string>("tmux"), clock_, tmux_.runner(),
                        DesktopServices{applications_, accessibility_, parent_of_});
  // Walks 500, 400, 300 and gives the bundle identifier registered for the terminal there.
  EXPECT_EQ(injector.host_bundle(kFocusTarget), "com.googlecode.iterm2");
  session_clients_.clear();
  // The same client, now listed only for the server. A focus would switch such a lone client over,
  // but a lookup must not name a terminal that is not showing the session.
  server_clients_ = client(3, "c", 500, "/dev/pts/7");
  EXPECT_EQ(injector.host_bundle(kFocusTarget),
            std::nullopt);  // no fall-back to the server's clients
}

// The focus budget, and the walk's and the raise's shares of it, are measured on the
// injector's clock: here one that moves only while tmux runs and the walk reads parents.
TEST_F(Focus, BudgetIsMeasuredOnTheInjectorsClock) {
  struct Case {
    std::string why;
    std::chrono::nanoseconds select_pane;  // what select-pane takes
    std::string failure;
    std::vector<std::int32_t> parents_read;  // the processes whose parent the walk read
  };
  const Case cases[] = {
      // 1.2 s gone before the application stage: the walk has nothing left, so no parent
      // is read.
      {"walk with no time left",
       1200ms,
       "no application was brought forward: Tarnwick could not read the processes above that "
       "tmux client",
       {}},
      // 1.1 s gone: the walk gets 100 ms and reads two parents of 60 ms each; the raise,
      // after the walk took 120 ms, gets nothing.
      {"walk and raise share what is left",
       1100ms,
       "Terminal was activated, but Tarnwick could not reach its windows to bring the right "
       "one forward (the focus ran out of time before its windows could be reached) — it "
       "cannot tell whether it is in front of you",
       {500, 400}},
  };
  for (const auto& c : cases) {
    // The injector and both callbacks share this one clock, so time spent in a callback is what
    // the injector measures as elapsed.
    auto clock = std::make_shared<support::FakeClock>(support::WallInstant{}, 0s);
    clock_ = clock;
    // Spends the case's time inside the first tmux command. With 1200 ms gone stage_budget gives
    // 0; with 1100 ms it gives 100 ms.
    tmux_.on("select-pane", [clock, spend = c.select_pane](const auto&) {
      clock->advance(spend);
      return exited(0);
    });
    std::vector<std::int32_t> parents_read;
    // The second read starts with 60 of 100 ms used, so it is still allowed and ends at 120. The
    // total is then 1100 + 120 = 1220 ms, past the 1200 ms at which the stage budget reaches zero.
    // Process 300 is the application, so its parent is not read.
    parent_of_ = [clock, &parents_read](std::int32_t pid) -> std::optional<std::int32_t> {
      clock->advance(60ms);
      parents_read.push_back(pid);
      return pid == 500 ? 400 : 300;
    };
    session_clients_ = client(3, "c", 500, "/dev/pts/7");
    applications_ = std::make_shared<platform::InProcessApplications>();
    accessibility_ = std::make_shared<platform::ScriptedAccessibility>();
    terminal_at(300);
    // Permission and a marked window are both in place, so lack of time is the one thing left that
    // can stop the raise.
    accessibility_->set_trusted(true);
    accessibility_->add(300, {std::vector<platform::ScriptedWindow>{{std::optional<std::string>(
                                 "tmux " + kFocusTarget.socket_path)}}});
    // The tmux fake keeps its calls across cases, so this case's commands are found relative to
    // this count.
    std::size_t before = tmux_.calls().size();

    EXPECT_EQ(focus().outcome, (Outcome{Outcome::PartiallyPerformed{kMoved, c.failure, false}}))
        << c.why;
    EXPECT_EQ(parents_read, c.parents_read) << c.why;
    auto calls = tmux_.calls();
    // select-pane is at `before` and has already used up the time, so the next command shows that
    // a late call still gets a small timeout rather than zero.
    EXPECT_EQ(calls[before + 1].timeout, 25ms) << c.why;  // select-window gets the floor
  }
}

// Calls the walk directly with a fixed chain of parents, so each way it can end is checked by its
// own error value.
TEST(LiveWalk, StopsAtTheFirstApplicationAndNamesEveryDeadEnd) {
  support::SystemClock clock;
  platform::InProcessApplications applications;
  applications.add({30, platform::ActivationPolicy::Regular, "T", "t", false, false});
  applications.add({20, platform::ActivationPolicy::Prohibited, "helper", "h", false, false});
  // Makes a parent reader from a table, ignoring the two durations it is handed. The table is
  // captured by copy because callers pass temporaries; a pid missing from it reads as unreadable.
  auto chain = [](std::map<int, int> parents) {
    return [parents](std::int32_t pid, std::chrono::nanoseconds,
                     std::chrono::nanoseconds) -> std::optional<std::int32_t> {
      auto found = parents.find(pid);
      if (found == parents.end()) return std::nullopt;
      return found->second;
    };
  };
  // Client, login shell, terminal: found at the third step; a prohibited one is passed over.
  EXPECT_EQ(*walk_to_application(10, 400ms, applications, clock, chain({{10, 20}, {20, 30}})), 30);
  // Process 1 ends the walk as the launcher, which differs from the next case, where the first
  // parent cannot be read at all.
  EXPECT_EQ(walk_to_application(10, 400ms, applications, clock, chain({{10, 1}})).error(),
            kWalkAtLauncher);
  EXPECT_EQ(walk_to_application(10, 400ms, applications, clock, chain({})).error(),
            kWalkUnreadable);
  // A process that is its own parent would loop for ever, so it must end the walk; a negative
  // parent, in the next check, ends it with the same error.
  EXPECT_EQ(walk_to_application(10, 400ms, applications, clock, chain({{10, 10}})).error(),
            kWalkNowhere);
  EXPECT_EQ(walk_to_application(10, 400ms, applications, clock, chain({{10, -4}})).error(),
            kWalkNowhere);
  std::map<int, int> long_chain;
  // Forty links, 100 to 140, with no application on the way. Process 140 has no entry, so a walk
  // that read on to the end would report kWalkUnreadable; kWalkTooLong shows it gave up before
  // that.
  for (int pid = 100; pid < 140; ++pid) long_chain[pid] = pid + 1;
  EXPECT_EQ(walk_to_application(100, 400ms, applications, clock, chain(long_chain)).error(),
            kWalkTooLong);
}

// The last two arguments of parent_pid are the walk's budget and the time already used; `read`
// records which calls got as far as the reader.
TEST(ParentPid, ReadsTheParentWhileTheWalkHasTime) {
  std::vector<std::int32_t> read;
  platform::ParentProcess parent_of = [&read](std::int32_t pid) -> std::optional<std::int32_t> {
    read.push_back(pid);
    if (pid == 9) return std::nullopt;  // ended
    return 42;
  };
  EXPECT_EQ(parent_pid(parent_of, 7, 400ms, 300ms), 42);
  // Here there is time, so the process is looked up; the empty answer comes from the reader, not
  // from the budget.
  EXPECT_EQ(parent_pid(parent_of, 9, 400ms, 0ns), std::nullopt);
  EXPECT_EQ(parent_pid(parent_of, 7, 400ms, 400ms), std::nullopt);  // no time: nothing read
  // Three calls but two reads: the one whose 400 ms were all used returned before touching the
  // reader.
  EXPECT_EQ(read, (std::vector<std::int32_t>{7, 9}));
  // The application's reader: this process's parent is its parent.
  EXPECT_EQ(parent_pid(platform::parent_process, ::getpid(), 400ms, 0ns), ::getppid());
  EXPECT_EQ(platform::parent_process(0), std::nullopt);
}

// The values fit the smaller of 400 ms and what is left of 1200 ms: at 0 the cap applies, at 1000
// ms 200 remain, at 1200 ms nothing does.
TEST(StageBudget, CapsAndShrinksWithTheFocusClock) {
  EXPECT_EQ(stage_budget(0ns), 400ms);
  EXPECT_EQ(stage_budget(1000ms), 200ms);
  EXPECT_EQ(stage_budget(1200ms), 0ns);
}

TEST(ChooseWindow, MarkerThenOnlyWindow) {
  using W = std::vector<std::pair<std::string, platform::AxElement>>;
  // The second title contains the marker, so index 1 is chosen; `true` says it was identified by
  // the marker.
  EXPECT_EQ(std::get<ChosenWindow>(choose_window(W{{"a", {}}, {"s /x", {}}}, "/x")),
            (ChosenWindow{1, true}));
  // A lone window is chosen without a match, and `false` records that, which lets the focus call
  // it unidentified instead of claiming success.
  EXPECT_EQ(std::get<ChosenWindow>(choose_window(W{{"a", {}}}, "/x")), (ChosenWindow{0, false}));
  // An empty list is reported as ambiguous with a count of 0, so callers must tell "no windows"
  // from "too many" by that count.
  EXPECT_EQ(std::get<AmbiguousWindows>(choose_window(W{}, "/x")).windows, 0u);
  EXPECT_EQ(std::get<AmbiguousWindows>(choose_window(W{{"a", {}}, {"b", {}}}, "")).windows, 2u);
}

// The detect-only adapter's walk over a captured table.
TEST(FindHostApplication, PassesOverNestedApplications) {
  // A local type shows that the walk works with whatever host type its caller supplies.
  enum class Host { Iterm2Server, Application };
  std::map<int, int> parents = {{50, 40}, {40, 30}, {30, 1}};
  std::map<int, Host> hosts = {{30, Host::Application}};
  // Both callbacks capture the tables by reference, so the edits to `hosts` and `parents` below
  // change what the next walk sees.
  std::function<std::optional<std::int32_t>(std::int32_t)> parent =
      [&](std::int32_t pid) -> std::optional<std::int32_t> {
    auto found = parents.find(pid);
    if (found == parents.end()) return std::nullopt;
    return found->second;
  };
  std::function<std::optional<Host>(std::int32_t)> host =
      [&](std::int32_t pid) -> std::optional<Host> {
    auto found = hosts.find(pid);
    if (found == hosts.end()) return std::nullopt;
    return found->second;
  };
  // Processes 50 and 40 have no host, so the walk goes on until 30.
  auto found = find_host_application<Host>(50, parent, host);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, 30);
  // Process 40 is now a host as well and lies nearer to 50 than 30 does, so the walk stops there
  // and returns its kind.
  hosts[40] = Host::Iterm2Server;
  EXPECT_EQ(find_host_application<Host>(50, parent, host)->host, Host::Iterm2Server);
  hosts.clear();
  EXPECT_EQ(find_host_application<Host>(50, parent, host).error(), kWalkAtLauncher);
  // A negative starting pid counts as the end of the chain, unlike the negative parent in the live
  // walk above, which gives kWalkNowhere.
  EXPECT_EQ(find_host_application<Host>(-1, parent, host).error(), kWalkAtLauncher);
  // A process that is its own parent has to end this walk too, with the same error as the live
  // one.
  parents = {{50, 50}};
  EXPECT_EQ(find_host_application<Host>(50, parent, host).error(), kWalkNowhere);
}

}  // namespace
}  // namespace tarnwick::transports::tmux
