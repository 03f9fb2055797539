/*
 * Exercises session slot assignment from request to answer, published snapshot and store job. A
 * scan goes into the registry, the registry is projected into the listed rows, and the helpers
 * look keys up in those rows, so a pane has to be scanned before a test can name it. Published
 * revisions and store jobs pile up across calls, so tests drain the jobs and note the revision
 * just before the step they measure.
 */
#include <gtest/gtest.h>

#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

constexpr const char* kSocket = "/tmp/tmux-1000/default";

// The server instance and socket are fixed, so two calls with one id describe the same pane of the
// same server. The tty comes from the last two digits of the pid: 501 and 601 both give
// /dev/pts/1, which lets a test swap the process while the device stays.
SessionFact pane(std::string id, std::uint32_t pid, std::string title = "work") {
  SessionFact fact;
  fact.instance = ServerInstanceId{100, 1};
  fact.id = std::move(id);
  fact.tmux_session = "$1";
  fact.title = std::move(title);
  fact.current_command = "zsh";
  fact.cwd = "/home/dev";
  fact.socket = SocketRef::from_path(kSocket);
  fact.server_version = "3.3a";
  fact.tty = "/dev/pts/" + std::to_string(pid % 100);
  fact.pid = pid;
  return fact;
}

// Dereferences without a check, so n must be a number that SlotNumber accepts; the tests stay
// within 1 to 9.
SlotNumber slot(std::uint8_t n) { return *SlotNumber::try_from(n); }

// Two listed tmux panes, %1 and %2.
struct SlotCore : CoreStateFixture {
  std::uint64_t health_id = 1;
  // Raised before each scan, so the first one carries epoch 1 and no two share a number; the
  // registry can refuse a scan as stale.
  ScanEpoch epoch = 0;

  SlotCore() { scan({pane("%1", 501), pane("%2", 502, "logs")}); }

  // Rows in the snapshot do not follow the registry by themselves: without reproject_sessions, key
  // and display would still read the list from before this scan.
  void scan(std::vector<SessionFact> panes) {
    ScanResult result;
    result.epoch = ++epoch;
    result.sessions = std::move(panes);
    EXPECT_TRUE(
        state.registry.apply_scan_under(std::move(result), TransportActivation::Auto, health_id));
    state.reproject_sessions();
  }
  // Compares only the end of the row's id, which may hold more than the pane id. Keep the "%" in
  // the argument: a bare "1" would also match "%11". The first match wins, and a miss fails the
  // test.
  SessionKey key(std::string_view pane_id) const {
    for (const auto& row : state.snapshot.sessions) {
      if (row.key.id.ends_with(pane_id)) return row.key;
    }
    ADD_FAILURE() << "no row for " << pane_id;
    return {};
  }
  // Unlike key, a miss here gives an empty display without failing the test, so ask only for
  // listed panes.
  TargetDisplay display(std::string_view pane_id) const {
    for (const auto& row : state.snapshot.sessions) {
      if (row.key.id.ends_with(pane_id)) return TargetDisplay::from(row);
    }
    return {};
  }
  // Leaving out replace stands for the first press, before the user has agreed to overwrite
  // anything.
  support::Result<SessionSlotAssignment, CoreError> assign(
      std::uint8_t n, const SessionKey& key, std::optional<SessionKey> replace = std::nullopt) {
    return state.assign_session_slot(slot(n), key, replace, cell);
  }
};

struct SlotAssignmentTest : ::testing::Test, SlotCore {};

const SessionSlotAssignment kAssigned{SessionSlotAssignment::Assigned{}};
const SessionSlotAssignment kUnchanged{SessionSlotAssignment::Unchanged{}};

TEST_F(SlotAssignmentTest, AnEmptySlotIsAssignedPublishedAndSaved) {
  const auto revision = published_revision();
  EXPECT_EQ(assign(3, key("%1")), kAssigned);
  // One publish for the assignment; a save that is queued adds no second one.
  EXPECT_EQ(published_revision(), revision + 1);

  const auto& shown = cell.read().value->session_slots;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].slot, slot(3));
  EXPECT_EQ(shown[0].resolution, TargetResolution::valid(key("%1")));
  EXPECT_EQ(shown[0].record.display.title, "work");
  const auto jobs = take_store_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].request,
            PersistRequest(persist::SaveSessionSlots{state.session_slots.document()}));
  ASSERT_EQ(state.session_slots.document().size(), 1u);
  EXPECT_EQ(state.session_slots.document()[0].record.descriptor,
            *TargetDescriptor::capture(state.registry, key("%1")));

  // The same session, device and process again: nothing to do.
  EXPECT_EQ(assign(3, key("%1")), kUnchanged);
  EXPECT_EQ(published_revision(), revision + 1);
  EXPECT_TRUE(take_store_jobs().empty());
}

TEST_F(SlotAssignmentTest, AnOccupiedSlotIsReplacedOnlyWhenTheRequestNamesItsOccupant) {
  ASSERT_EQ(assign(5, key("%1")), kAssigned);
  take_store_jobs();
  const auto revision = published_revision();

  const auto asked = assign(5, key("%2"));
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(*asked, (SessionSlotAssignment{SessionSlotAssignment::NeedsConfirmation{
                        key("%1"), display("%1"), display("%2")}}));
  // The request names %2 while %1 holds the slot, so it is refused instead of asked again.
  const auto wrong = assign(5, key("%2"), key("%2"));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message,
            "Tarnwick did not replace session shortcut ⌘5: it changed after you were asked.");
  EXPECT_EQ(wrong.error().user_action, "Press ⇧⌘5 again to see what it holds now.");
  // Neither the question nor the refusal gets as far as publishing or saving, because the core
  // returns early on any outcome but Assigned.
  EXPECT_EQ(published_revision(), revision);
  EXPECT_TRUE(take_store_jobs().empty());

  EXPECT_EQ(assign(5, key("%2"), key("%1")), kAssigned);
  EXPECT_EQ(cell.read().value->session_slots.at(0).resolution, TargetResolution::valid(key("%2")));
  EXPECT_EQ(take_store_jobs().size(), 1u);

  // Naming an occupant for an empty slot: it changed after the user was asked.
  EXPECT_EQ(assign(6, key("%1"), key("%1")).error().message,
            "Tarnwick did not replace session shortcut ⌘6: it changed after you were asked.");
}

TEST_F(SlotAssignmentTest, TheSameSessionNeedsConfirmationWhenItsProcessChangedOrItWasRestored) {
  ASSERT_EQ(assign(1, key("%1")), kAssigned);
  const SessionKey before = key("%1");
  // Pane %1 now runs another process on the same device.
  scan({pane("%1", 601), pane("%2", 502, "logs")});
  // Id and tty are as before but the pid is 601 instead of 501, so the answer is a question and
  // not Unchanged.
  auto asked = assign(1, key("%1"));
  ASSERT_TRUE(asked.has_value());
  const auto* confirm = std::get_if<SessionSlotAssignment::NeedsConfirmation>(&asked->outcome);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->occupant, before);

  // A slot read back from disk is never trusted, even for the very session it names.
  const auto descriptor = *TargetDescriptor::capture(state.registry, key("%2"));
  // The descriptor was captured from the live session a moment ago, so only the fact that the slot
  // was restored can cause the question.
  state.session_slots =
      SessionSlots::restored({SessionSlotRecord{slot(2), {descriptor, display("%2")}}});
  asked = assign(2, key("%2"));
  ASSERT_TRUE(asked.has_value());
  confirm = std::get_if<SessionSlotAssignment::NeedsConfirmation>(&asked->outcome);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->occupant, key("%2"));
  EXPECT_EQ(assign(2, key("%2"), key("%2")), kAssigned);
}

TEST_F(SlotAssignmentTest, ASessionThatIsNotListedUnderThatKeyCannotBeAssigned) {
  // Taken before the rescan, since the same lookup afterwards gives the new session's key.
  const SessionKey old = key("%2");
  // A restarted server reuses the pane id %2 for a new session.
  SessionFact restarted = pane("%2", 502, "logs");
  restarted.instance = ServerInstanceId{100, 2};
  scan({pane("%1", 501), restarted});
  // Guards the premise: with equal keys the refusal of the old one below would prove nothing.
  ASSERT_NE(key("%2"), old);
  const SessionKey unknown{Transport::Tmux, "tmux:nowhere:%9", 1};
  // Transport and id match a listed row, so a lookup by id alone would wrongly accept this key.
  SessionKey other_generation = key("%1");
  other_generation.generation += 1;
  take_store_jobs();
  const auto revision = published_revision();

  for (const SessionKey& k : {old, unknown, other_generation}) {
    const auto refused = assign(4, k);
    ASSERT_FALSE(refused.has_value()) << k.id;
    EXPECT_EQ(refused.error().message,
              "Tarnwick did not assign session shortcut ⌘4: this session is not available right "
              "now.");
    EXPECT_EQ(refused.error().user_action, "Press ⇧⌘4 on a listed session that is not offline.");
  }
  EXPECT_TRUE(state.session_slots.document().empty());
  EXPECT_EQ(published_revision(), revision);
  EXPECT_TRUE(take_store_jobs().empty());
}

TEST_F(SlotAssignmentTest, AnAssignmentTheStoreCannotTakeStaysInEffectAndShowsAHealthEntry) {
  fill_store_queue();
  const auto revision = published_revision();
  // A full queue still answers Assigned, because not_kept_refusal does not object to it.
  EXPECT_EQ(assign(9, key("%1")), kAssigned);
  // The first publish shows the slot, the second the health entry for the save that was not
  // queued.
  EXPECT_EQ(published_revision(), revision + 2);
  const auto& shown = *cell.read().value;
  EXPECT_EQ(shown.session_slots.size(), 1u);
  EXPECT_FALSE(shown.health.empty());
}

}  // namespace
}  // namespace tarnwick::core
