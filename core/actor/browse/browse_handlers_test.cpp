#include "core/actor/browse/browse_handlers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/actor/loop/running_core_fixture.hpp"
#include "core/actor/requests/session_desk_fixture.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using support::MonotonicInstant;
using testing::kDeskAt;
using testing::terminal_tab;
using testing::tmux_pane;

constexpr std::string_view kUnconfirmed =
    "Tarnwick could not confirm that session's tab or window is in front.";
constexpr std::string_view kReopen = "Press Esc to close this list, then ⌥⌘P to open a fresh one.";
const std::chrono::nanoseconds kTmuxSpan = 1s + 800ms;
const std::chrono::nanoseconds kTerminalSpan = 2s + 800ms;

struct BrowseRig : testing::SessionDesk {
  BrowseRig() {
    scan(Transport::Tmux,
         {tmux_pane("%1", "alpha", "/dev/ttys004"), tmux_pane("%2", "beta", "/dev/ttys005")});
  }
  void open() {
    ASSERT_TRUE(std::holds_alternative<BrowseStart::Started>(begin_browse(state, cell).value));
  }
  support::Result<void, CoreError> jump(const SessionKey& key, MonotonicInstant now) {
    return jump_to_session(state, key, now, *ports.act, cell);
  }
  void report(const ActRequest& act, InjectionOutcome outcome, std::optional<TmuxFocusFact> fact,
              MonotonicInstant now) {
    apply_act_report(state, testing::act_report(act, std::move(outcome), std::move(fact)), kDeskAt,
                     now, drop_ports, cell);
  }
  std::vector<std::optional<CandidateInvalidation>> marks() const {
    std::vector<std::optional<CandidateInvalidation>> marks;
    for (const auto& candidate : state.snapshot.active_browse->candidates) {
      marks.push_back(candidate.invalidation);
    }
    return marks;
  }
};

InjectionOutcome performed() { return {InjectionOutcome::Performed{}}; }
TmuxFocusFact moved_to(std::string tty) { return {TmuxFocusFact::MovedClient{std::move(tty)}}; }

TEST(Browse, OpensFrozenNumberedListAtMostOnceAndNotOverADrop) {
  testing::SessionDesk desk;
  desk.state.snapshot.settings.sort_recent_first = false;  // by title
  std::vector<SessionFact> panes;
  for (int i = 11; i >= 1; --i) {
    panes.push_back(tmux_pane(fmt::format("%{}", i), fmt::format("s{:02}", i), "/dev/ttys0"));
  }
  desk.scan(Transport::Tmux, std::move(panes));

  auto revision = desk.published_revision();
  EXPECT_EQ(begin_browse(desk.state, desk.cell), BrowseStart{BrowseStart::Started{0}});
  EXPECT_GT(desk.published_revision(), revision);
  const auto& browse = *desk.state.snapshot.active_browse;
  EXPECT_EQ(browse.browse_id, "browse-0");
  ASSERT_EQ(browse.candidates.size(), 11u);
  for (std::size_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(browse.candidates[i].entry.title, fmt::format("s{:02}", i + 1));
    EXPECT_EQ(browse.candidates[i].number,
              i < 9 ? std::optional<std::uint8_t>(i + 1) : std::nullopt);
    EXPECT_FALSE(browse.candidates[i].invalidation);
  }

  revision = desk.published_revision();
  EXPECT_EQ(begin_browse(desk.state, desk.cell), BrowseStart{BrowseStart::AlreadyOpen{}});
  EXPECT_EQ(desk.published_revision(), revision);
  EXPECT_TRUE(cancel_browse(desk.state, desk.cell));
  EXPECT_FALSE(desk.state.snapshot.active_browse);
  revision = desk.published_revision();
  EXPECT_FALSE(cancel_browse(desk.state, desk.cell));
  EXPECT_EQ(desk.published_revision(), revision);
  EXPECT_EQ(begin_browse(desk.state, desk.cell), BrowseStart{BrowseStart::Started{1}});
  EXPECT_EQ(desk.state.snapshot.active_browse->browse_id, "browse-1");

  // A capture replaces the list; its candidates follow the same order.
  begin_drop(desk.state, {ContextBundleItem::available("cap-a")}, kDeskAt, desk.cell);
  EXPECT_FALSE(desk.state.snapshot.active_browse);
  EXPECT_EQ(desk.state.snapshot.active_drop->candidates.front().entry.title, "s01");
  revision = desk.published_revision();
  EXPECT_EQ(begin_browse(desk.state, desk.cell), BrowseStart{BrowseStart::DropInFlight{}});
  EXPECT_FALSE(desk.state.snapshot.active_browse);
  EXPECT_EQ(desk.published_revision(), revision);
}

TEST(Browse, RowsThatLeftOrRestartedAreMarkedForGoodAndCannotBeJumpedTo) {
  BrowseRig rig;
  rig.scan(Transport::Tmux,
           {tmux_pane("%1", "alpha", "/dev/ttys004"), tmux_pane("%2", "beta", "/dev/ttys005"),
            tmux_pane("%3", "gamma", "/dev/ttys006")});
  rig.open();
  const SessionKey gone = rig.key("%1");
  const SessionKey restarted = rig.key("%2");

  // %1 leaves, %2 comes back from another server under a new generation.
  EXPECT_TRUE(rig.scan(Transport::Tmux, {tmux_pane("%2", "beta", "/dev/ttys005", 101),
                                         tmux_pane("%3", "gamma", "/dev/ttys006")}));
  EXPECT_NE(rig.key("%2"), restarted);
  using enum CandidateInvalidation;
  EXPECT_EQ(rig.marks(), (std::vector<std::optional<CandidateInvalidation>>{
                             Departed, StaleGeneration, std::nullopt}));
  // %1 returning does not lift its mark.
  rig.scan(Transport::Tmux,
           {tmux_pane("%1", "alpha", "/dev/ttys004"), tmux_pane("%2", "beta", "/dev/ttys005", 101),
            tmux_pane("%3", "gamma", "/dev/ttys006")});
  EXPECT_EQ(rig.marks().front(), Departed);

  const auto revision = rig.published_revision();
  auto refusal = rig.jump(gone, rig.t0);
  ASSERT_FALSE(refusal);
  EXPECT_EQ(refusal.error(),
            refused("That session ended while this list was open, so there is no window left to "
                    "jump to.",
                    kReopen));
  refusal = rig.jump(restarted, rig.t0);
  ASSERT_FALSE(refusal);
  EXPECT_EQ(refusal.error(),
            refused("That session restarted while this list was open, so this row no longer "
                    "names the session it named when the list opened.",
                    "Press Esc to close this list, then ⌥⌘P to open a fresh one and choose the "
                    "session again."));
  EXPECT_TRUE(rig.state.snapshot.active_browse);
  EXPECT_EQ(rig.published_revision(), revision);
  EXPECT_FALSE(rig.take_act());
  EXPECT_EQ(rig.state.browse.statistics.jump_refusals, 2u);

  // A fresh list offers the restarted session.
  cancel_browse(rig.state, rig.cell);
  rig.open();
  EXPECT_TRUE(rig.jump(rig.key("%2"), rig.t0));
}

TEST(Browse, DropCandidatesAreMarkedWhileTheDropIsShown) {
  BrowseRig rig;
  begin_drop(rig.state, {ContextBundleItem::available("cap-a")}, kDeskAt, rig.cell);
  EXPECT_TRUE(rig.scan(Transport::Tmux, {tmux_pane("%2", "beta", "/dev/ttys005")}));
  const auto& candidates = rig.state.snapshot.active_drop->candidates;
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].invalidation, CandidateInvalidation::Departed);
  EXPECT_FALSE(candidates[1].invalidation);
}

// Sessions listed after a Drop began (an SSH host's scan answers seconds after the
// capture) join its list after the rows it began with, in list order and numbered by
// their place: every row the user saw keeps its place and number, so a number key or
// Enter never lands on another session than the one shown there. A row that left and
// came back keeps its one place, marked.
TEST(Browse, RowsListedDuringADropJoinItsListAtTheEnd) {
  BrowseRig rig;                                          // %1 alpha, %2 beta
  rig.state.snapshot.settings.sort_recent_first = false;  // by title
  begin_drop(rig.state, {ContextBundleItem::available("cap-a")}, kDeskAt, rig.cell);
  auto titles = [&] {
    std::vector<std::string> shown;
    for (const auto& candidate : rig.state.snapshot.active_drop->candidates) {
      shown.push_back(candidate.entry.title);
    }
    return shown;
  };
  auto numbers = [&] {
    std::vector<std::optional<std::uint8_t>> shown;
    for (const auto& candidate : rig.state.snapshot.active_drop->candidates) {
      shown.push_back(candidate.number);
    }
    return shown;
  };
  ASSERT_EQ(titles(), (std::vector<std::string>{"alpha", "beta"}));

  // %1 leaves; "aardvark" would sort before every row, "gamma" after them.
  rig.scan(Transport::Tmux,
           {tmux_pane("%2", "beta", "/dev/ttys005"), tmux_pane("%4", "gamma", "/dev/ttys007"),
            tmux_pane("%3", "aardvark", "/dev/ttys006")});
  EXPECT_EQ(titles(), (std::vector<std::string>{"alpha", "beta", "aardvark", "gamma"}));
  EXPECT_EQ(numbers(), (std::vector<std::optional<std::uint8_t>>{1, 2, 3, 4}));
  using enum CandidateInvalidation;
  const auto marks = [&] {
    std::vector<std::optional<CandidateInvalidation>> shown;
    for (const auto& candidate : rig.state.snapshot.active_drop->candidates) {
      shown.push_back(candidate.invalidation);
    }
    return shown;
  };
  EXPECT_EQ(marks(), (std::vector<std::optional<CandidateInvalidation>>{
                         Departed, std::nullopt, std::nullopt, std::nullopt}));

  // %1 back, and six more: the first nine rows of the whole list carry numbers.
  std::vector<SessionFact> panes = {
      tmux_pane("%1", "alpha", "/dev/ttys004"), tmux_pane("%2", "beta", "/dev/ttys005"),
      tmux_pane("%3", "aardvark", "/dev/ttys006"), tmux_pane("%4", "gamma", "/dev/ttys007")};
  for (int i = 5; i <= 10; ++i) {
    panes.push_back(tmux_pane(fmt::format("%{}", i), fmt::format("z{}", i), "/dev/ttys0"));
  }
  rig.scan(Transport::Tmux, std::move(panes));
  EXPECT_EQ(titles(), (std::vector<std::string>{"alpha", "beta", "aardvark", "gamma", "z10", "z5",
                                                "z6", "z7", "z8", "z9"}));
  EXPECT_EQ(numbers(),
            (std::vector<std::optional<std::uint8_t>>{1, 2, 3, 4, 5, 6, 7, 8, 9, std::nullopt}));
  EXPECT_EQ(marks().front(), Departed);
}

TEST(Browse, JumpRefusalsLeaveTheListAndTheQueueAlone) {
  struct Case {
    const char* name;
    std::function<SessionKey(BrowseRig&)> setup;  // answers the key to jump to
    CoreError expected;
    bool list_open_after = true;
  };
  const std::vector<Case> cases = {
      {"a capture landed",
       [](BrowseRig& rig) -> SessionKey {
         rig.open();
         begin_drop(rig.state, {ContextBundleItem::available("cap-a")}, kDeskAt, rig.cell);
         return rig.key("%1");
       },
       refused("A capture landed while this list was open, so Tarnwick is showing the drop "
               "instead of the browse list.",
               "Choose a session for the capture, or press Esc to dismiss it."),
       false},
      {"a jump is under way",
       [](BrowseRig& rig) -> SessionKey {
         rig.open();
         EXPECT_TRUE(rig.jump(rig.key("%1"), rig.t0));
         rig.take_act();
         rig.open();
         return rig.key("%2");
       },
       refused("Tarnwick is already moving you to a session.", "Wait a moment, then try again.")},
      {"no list", [](BrowseRig& rig) -> SessionKey { return rig.key("%1"); },
       refused("That list is no longer open, so there is no row to jump from.",
               "Press ⌥⌘P to open the session list again."),
       false},
      {"not a frozen row",
       [](BrowseRig& rig) -> SessionKey {
         rig.open();
         rig.scan(Transport::Tmux, {tmux_pane("%1", "alpha", "/dev/ttys004"),
                                    tmux_pane("%2", "beta", "/dev/ttys005"),
                                    tmux_pane("%9", "late", "/dev/ttys009")});
         return rig.key("%9");
       },
       refused("That session is not one of the rows this list froze when it opened.", kReopen)},
      {"offline",
       [](BrowseRig& rig) -> SessionKey {
         auto dead = tmux_pane("%3", "dead", "/dev/ttys006");
         dead.pane_dead = true;
         rig.scan(Transport::Tmux, {tmux_pane("%1", "alpha", "/dev/ttys004"), dead});
         rig.open();
         return rig.key("%3");
       },
       refused("That session is offline, so there is no window to jump to.",
               "Choose a session that is still running, or press Esc and reopen the list with "
               "⌥⌘P.")},
      {"seen but not driven",
       [](BrowseRig& rig) -> SessionKey {
         rig.scan(Transport::DetectOnly, {terminal_tab("agent-7", "/dev/ttys010", "other")});
         rig.open();
         return rig.key("agent-7");
       },
       refused("Tarnwick can see this terminal but cannot act on it. Copying the path still "
               "works.",
               "Copy the path and paste it yourself, or pick a target Tarnwick can act on.")},
      {"remote pane",
       [](BrowseRig& rig) -> SessionKey {
         ScanResult remote;
         remote.transport = Transport::SshTmux;
         remote.epoch = 1;
         remote.sessions = std::vector<RemoteSessionFact>{
             {tmux_pane("%5", "far", "/dev/pts/1"), "devbox", std::nullopt}};
         EXPECT_TRUE(rig.state.registry.apply_scan_under(
             std::move(remote), TransportActivation::Auto, rig.next_health_id));
         rig.state.reproject_sessions();
         rig.open();
         return rig.key("%5");
       },
       refused("Tarnwick cannot bring a remote pane to the front.",
               "Open that host's terminal yourself to see the pane.")},
      {"act queue full",
       [](BrowseRig& rig) -> SessionKey {
         rig.open();
         for (int i = 0; i < 2; ++i)
           EXPECT_EQ(rig.ports.act->try_send(ActRequest{}), support::TrySend::Sent);
         return rig.key("%1");
       },
       refused("Tarnwick's transport had no room for the request.",
               "Switch to that terminal window yourself, and try again in a moment.")},
      {"no transport listening",
       [](BrowseRig& rig) -> SessionKey {
         rig.open();
         rig.ports.act->close();
         return rig.key("%1");
       },
       refused("Tarnwick has no transport listening.",
               "Switch to that terminal window yourself, and try again in a moment.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRig rig;
    const SessionKey key = c.setup(rig);
    const auto browse = rig.state.snapshot.active_browse;
    const auto parked = rig.state.browse.parked;
    const auto revision = rig.published_revision();
    const auto refusals = rig.state.browse.statistics.jump_refusals;
    auto answer = rig.jump(key, rig.t0);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_EQ(rig.state.snapshot.active_browse.has_value(), c.list_open_after);
    EXPECT_EQ(rig.state.snapshot.active_browse, browse);
    EXPECT_EQ(rig.state.browse.parked, parked);
    EXPECT_EQ(rig.published_revision(), revision);
    EXPECT_EQ(rig.state.browse.statistics.jump_refusals, refusals + 1);
    if (std::string_view(c.name) != "act queue full") {
      EXPECT_FALSE(rig.take_act());
    }
  }
}

TEST(Browse, TmuxJumpFocusesThePaneAndExplainsAnUnconfirmedTab) {
  BrowseRig rig;
  rig.open();
  ASSERT_TRUE(rig.jump(rig.key("%1"), rig.t0));
  auto act = rig.take_act();
  ASSERT_TRUE(act);
  EXPECT_TRUE(std::holds_alternative<FocusWork>(act->work));
  EXPECT_EQ(act->authorisation, TransportActKind::Focus);
  EXPECT_EQ(act->target, rig.key("%1"));
  EXPECT_EQ(act->expected_tty, "ttys004");
  EXPECT_FALSE(rig.state.snapshot.active_browse);
  EXPECT_EQ(rig.state.browse.statistics.jumps_dispatched, 1u);
  EXPECT_EQ(expire_browse_jump(rig.state, rig.t0 + 1ms, *rig.ports.act, rig.cell),
            rig.t0 + kTmuxSpan);

  // A report for another token is not the jump's.
  ActRequest other = *act;
  other.token += 100;
  rig.report(other, performed(), std::nullopt, rig.t0 + 5ms);
  EXPECT_TRUE(rig.state.browse.parked);

  // No terminal is known to show the pane: the tab cannot be confirmed.
  rig.report(*act, performed(), moved_to("/dev/ttys099"), rig.t0 + 10ms);
  EXPECT_FALSE(rig.state.browse.parked);
  ASSERT_EQ(rig.toast_messages(), std::vector<std::string>{std::string(kUnconfirmed)});
  EXPECT_EQ(rig.state.snapshot.toasts[0].user_action,
            "If it is not visible, switch to its tab or window yourself.");
  EXPECT_EQ(rig.state.snapshot.toasts[0].outcome, ToastOutcome::Failure);
  // The same report again is nobody's.
  const auto revision = rig.published_revision();
  rig.report(*act, {InjectionOutcome::Failed{"late"}}, std::nullopt, rig.t0 + 20ms);
  EXPECT_EQ(rig.published_revision(), revision);
}

TEST(Browse, TmuxJumpToASessionNoTerminalShowsOffersTheAttachCommand) {
  BrowseRig rig;
  rig.open();
  ASSERT_TRUE(rig.jump(rig.key("%1"), rig.t0));
  auto act = rig.take_act();
  ASSERT_TRUE(act);
  rig.report(*act, performed(), TmuxFocusFact{TmuxFocusFact::NoAttachedClient{}}, rig.t0 + 10ms);
  ASSERT_EQ(rig.state.snapshot.toasts.size(), 1u);
  const auto& toast = rig.state.snapshot.toasts[0];
  EXPECT_EQ(toast.message, "No terminal tab is showing alpha, so Tarnwick switched nothing.");
  EXPECT_EQ(toast.outcome, ToastOutcome::ActionRequired);
  ASSERT_FALSE(toast.actions.empty());
  const auto* copy = std::get_if<ToastActionKind::CopyAttachCommand>(&toast.actions[0].kind.value);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->command, "tmux -S /tmp/tmux-1000/default attach -t '=alpha'");
}

TEST(Browse, JumpToATerminalTabWaitsLongerAndIsQuietWhenPerformed) {
  BrowseRig rig;
  rig.scan(Transport::Iterm2, {terminal_tab("w0t0", "/dev/ttys007", "com.googlecode.iterm2")});
  rig.open();
  const SessionKey tab = rig.key("w0t0");
  ASSERT_TRUE(rig.jump(tab, rig.t0));
  auto act = rig.take_act();
  ASSERT_TRUE(act);
  EXPECT_EQ(act->expected_tty, "ttys007");
  EXPECT_EQ(rig.state.browse.parked->deadline, rig.t0 + kTerminalSpan);
  rig.report(*act, performed(), std::nullopt, rig.t0 + 10ms);
  EXPECT_FALSE(rig.state.browse.parked);
  EXPECT_TRUE(rig.state.snapshot.toasts.empty());

  rig.open();
  ASSERT_TRUE(rig.jump(tab, rig.t0 + 1s));
  act = rig.take_act();
  rig.report(*act, {InjectionOutcome::Unconfirmed{"no answer"}}, std::nullopt, rig.t0 + 1s);
  EXPECT_EQ(rig.toast_messages(), std::vector<std::string>{std::string(kUnconfirmed)});
}

TEST(Browse, TmuxJumpMovesOnToTheTerminalThatShowsThePane) {
  BrowseRig rig;
  const std::string socket = testing::kDeskSocket;
  rig.scan(Transport::Tmux,
           {tmux_pane("%1", "alpha", "/dev/ttys004"), tmux_pane("%2", "beta", "/dev/ttys005")},
           TmuxClientMap().with_socket(socket, {{"/dev/ttys003", "$1", "main", 10}}));
  rig.scan(Transport::Iterm2, {terminal_tab("w0t0", "/dev/ttys003", "com.googlecode.iterm2")});
  const SessionKey tab = rig.key("w0t0");
  ASSERT_EQ(rig.state.registry.focus_host(rig.key("%1")), (FocusHost{tab, "ttys003"}));
  rig.open();
  ASSERT_TRUE(rig.jump(rig.key("%1"), rig.t0));
  auto pane_focus = rig.take_act();
  ASSERT_TRUE(pane_focus);

  // The client brought forward runs in the tab: the tab is focused next.
  rig.report(*pane_focus, performed(), moved_to("/dev/ttys003"), rig.t0 + 100ms);
  auto tab_focus = rig.take_act();
  ASSERT_TRUE(tab_focus);
  EXPECT_EQ(tab_focus->target, tab);
  EXPECT_EQ(tab_focus->expected_tty, "ttys003");
  EXPECT_GT(tab_focus->token, pane_focus->token);
  ASSERT_TRUE(rig.state.browse.parked);
  EXPECT_EQ(rig.state.browse.parked->token, tab_focus->token);
  EXPECT_EQ(rig.state.browse.parked->deadline, rig.t0 + 100ms + kTerminalSpan);
  EXPECT_TRUE(rig.state.snapshot.toasts.empty());
  rig.report(*tab_focus, performed(), std::nullopt, rig.t0 + 200ms);
  EXPECT_FALSE(rig.state.browse.parked);
  EXPECT_TRUE(rig.state.snapshot.toasts.empty());

  // A client on another device: the tab is not touched and the user is told.
  rig.open();
  ASSERT_TRUE(rig.jump(rig.key("%1"), rig.t0 + 1s));
  pane_focus = rig.take_act();
  rig.report(*pane_focus, performed(), moved_to("/dev/ttys042"), rig.t0 + 1s);
  EXPECT_FALSE(rig.take_act());
  EXPECT_EQ(rig.toast_messages(), std::vector<std::string>{std::string(kUnconfirmed)});
}

TEST(Browse, UnansweredJumpExpiresAtItsDeadline) {
  BrowseRig rig;
  rig.open();
  ASSERT_TRUE(rig.jump(rig.key("%1"), rig.t0));
  auto act = rig.take_act();
  const auto deadline = rig.t0 + kTmuxSpan;
  const auto revision = rig.published_revision();
  EXPECT_EQ(expire_browse_jump(rig.state, deadline - 1ns, *rig.ports.act, rig.cell), deadline);
  EXPECT_EQ(rig.published_revision(), revision);
  EXPECT_EQ(expire_browse_jump(rig.state, deadline, *rig.ports.act, rig.cell), std::nullopt);
  EXPECT_FALSE(rig.state.browse.parked);
  EXPECT_EQ(rig.state.browse.statistics.jumps_expired, 1u);
  EXPECT_EQ(rig.toast_messages(), std::vector<std::string>{std::string(kUnconfirmed)});
  EXPECT_EQ(expire_browse_jump(rig.state, deadline + 1s, *rig.ports.act, rig.cell), std::nullopt);

  // A new jump is allowed again; the late report of the old one is nobody's.
  rig.open();
  ASSERT_TRUE(rig.jump(rig.key("%2"), deadline));
  rig.report(*act, performed(), std::nullopt, deadline + 1ms);
  EXPECT_TRUE(rig.state.browse.parked);
}

TEST(Browse, SlotJumpUsesOnlyATargetChosenInThisRun) {
  BrowseRig rig;
  const SessionKey key = rig.key("%1");
  const SessionEntry* row = nullptr;
  for (const auto& r : rig.state.registered_views) {
    if (r.key == key) row = &r;
  }
  ASSERT_NE(row, nullptr);
  auto descriptor = TargetDescriptor::capture(rig.state.registry, key);
  ASSERT_TRUE(descriptor);
  const LastTargetRecord record{*descriptor, TargetDisplay::from(*row)};
  const SlotNumber slot = SlotNumber::try_from(3).value();
  rig.state.session_slots = SessionSlots::restored({SessionSlotRecord{slot, record}});
  rig.open();

  const CoreError unavailable =
      refused("Tarnwick did not use session shortcut ⌘3: its session is not available right now.",
              "Press ⇧⌘3 on a listed session to assign this shortcut again.");
  auto answer = jump_to_session_slot(rig.state, slot, key, rig.t0, *rig.ports.act, rig.cell);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), unavailable);

  rig.state.session_slots.assign(slot, record);
  answer = jump_to_session_slot(rig.state, slot, rig.key("%2"), rig.t0, *rig.ports.act, rig.cell);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), unavailable);
  EXPECT_FALSE(rig.take_act());

  EXPECT_TRUE(jump_to_session_slot(rig.state, slot, key, rig.t0, *rig.ports.act, rig.cell));
  auto act = rig.take_act();
  ASSERT_TRUE(act);
  EXPECT_EQ(act->target, key);
}

// The requests reach the actor through the handle, and the deadline tick answers a
// parked jump's deadline.
TEST(Browse, ThroughTheHandle) {
  SessionKey key;
  testing::RunningCore core(CoreBoot{}, [&key](CoreState& state) {
    ScanResult result;
    result.epoch = 1;
    result.sessions = std::vector<SessionFact>{tmux_pane("%1", "alpha", "/dev/ttys004")};
    std::uint64_t health_id = 1;
    ASSERT_TRUE(
        state.registry.apply_scan_under(std::move(result), TransportActivation::Auto, health_id));
    state.reproject_sessions();
    key = state.snapshot.sessions.at(0).key;
  });
  ASSERT_FALSE(HasFatalFailure());
  const CoreHandle& handle = *core.handle;

  EXPECT_EQ(handle.begin_browse(), BrowseStart{BrowseStart::Started{0}});
  const auto jumped = handle.jump_to_session(key);
  ASSERT_TRUE(jumped);
  EXPECT_TRUE(*jumped);
  ASSERT_TRUE(core.ports.act->try_receive());
  const auto now = core.clock->monotonic_now();
  EXPECT_EQ(handle.drop_deadline_tick(now, kDeskAt),
            std::optional<std::optional<MonotonicInstant>>(now + kTmuxSpan));
  EXPECT_EQ(handle.cancel_browse(), false);
  const auto edit =
      handle.edit_context_bundle("drop-0", std::nullopt, {ContextBundleEdit::Remove{0}});
  EXPECT_EQ(edit, ContextBundleEditResult{ContextBundleEditResult::NoDropInFlight{}});
  EXPECT_EQ(handle.refuse_drop_bundle_item("drop-0", "cap-a",
                                           ContextBundleAvailability::MissingFile, kDeskAt),
            false);
}

}  // namespace
}  // namespace tarnwick::core
