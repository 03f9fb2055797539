/*
 * Checks slot numbers, remembered targets and their saved documents against a small live registry,
 * then walks one slot through the answers an assignment can give. The record helper builds a
 * target that by default matches the single session LiveSlots scans in, so a test makes a mismatch
 * by changing the id or the pid. Tests of resolution build a LiveSlots first, while the document
 * and assignment tests need no registry.
 */
#include "core/model/registry/session_slots.hpp"

#include <gtest/gtest.h>

#include "core/model/registry/session_registry.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using Status = TargetResolution::Status;

// Dereferences without a check, so pass 1 to 9; bad numbers are tested through try_from itself.
SlotNumber slot(std::uint8_t n) { return *SlotNumber::try_from(n); }

// The device, the default pid 500 and the final 1 in the key equal what LiveSlots reports. Change
// them together, or the tests that expect Valid will see Stale.
LastTargetRecord record(std::string id, std::optional<std::uint32_t> pid = 500u) {
  LastTargetRecord r;
  r.descriptor.key = SessionKey{Transport::Tmux, std::move(id), 1};
  r.descriptor.physical.tty = "/dev/pts/3";
  r.descriptor.physical.pid = pid;
  r.display.title = "work";
  return r;
}

// A registry where tmux:default:%1 is live at generation 1 with /dev/pts/3 and pid 500.
struct LiveSlots {
  SessionRegistry registry;
  std::vector<SessionEntry> rows;

  LiveSlots() {
    SessionFact fact;
    fact.instance = ServerInstanceId{1, 1};
    fact.id = "%1";
    // The socket name "default" and the id "%1" together give the key id "tmux:default:%1" that
    // the tests look up.
    fact.socket = SocketRef::from_path("/tmp/tmux-1000/default");
    fact.tty = "/dev/pts/3";
    fact.pid = 500;
    ScanResult scan;
    scan.epoch = 1;
    scan.sessions = std::vector<SessionFact>{fact};
    std::uint64_t ids = 1;
    EXPECT_TRUE(registry.apply_scan_under(std::move(scan), TransportActivation::Auto, ids));
    // The rows are taken after the scan is applied; taken earlier they would lack the session, and
    // resolving it would give Stale.
    rows = registry.project_views(AliasesDocument{}).all;
  }
};

TEST(SlotNumber, OnlyOneToNine) {
  EXPECT_EQ(SlotNumber::try_from(0).error(), "session shortcut slot 0 is not 1 to 9");
  EXPECT_EQ(SlotNumber::try_from(10).error(), "session shortcut slot 10 is not 1 to 9");
  EXPECT_EQ(slot(9).value(), 9);
  EXPECT_EQ(SlotNumber::from_json(support::Json(0u)).error().message,
            "session shortcut slot 0 is not 1 to 9");
  // 256 does not fit in a byte, so it fails before the 1 to 9 check that refuses the 0 above.
  EXPECT_FALSE(SlotNumber::from_json(support::Json(256u)));
}

TEST(LastTargetState, RestoredIsStaleAndNeverUsed) {
  LiveSlots live;
  const auto restored = LastTargetState::restored(record("tmux:default:%1"));
  // The record is the same one that resolves as Valid below, which shows that the restored state
  // alone makes it stale.
  EXPECT_EQ(restored.projection(live.registry, live.rows)->resolution.status, Status::Stale);
  EXPECT_FALSE(restored.current_key(live.registry, live.rows));

  const auto current = LastTargetState::current(record("tmux:default:%1"));
  EXPECT_EQ(current.projection(live.registry, live.rows)->resolution.status, Status::Valid);
  EXPECT_EQ(current.current_key(live.registry, live.rows),
            (SessionKey{Transport::Tmux, "tmux:default:%1", 1}));
  // The key and device match but pid 501 is not the live 500, so no key is given out.
  EXPECT_FALSE(LastTargetState::current(record("tmux:default:%1", 501))
                   .current_key(live.registry, live.rows));
  EXPECT_FALSE(LastTargetState::empty().projection(live.registry, live.rows));

  EXPECT_EQ(last_target_unavailable().message,
            "Tarnwick did not send to the last session: it is not available right now.");
}

TEST(LastTargetDocument, ReadRulesAndRoundTrip) {
  auto read = [](std::string_view text) {
    return read_last_target_document(*support::parse_json(text));
  };
  // A missing "lastSuccess" and a null one both read as no target, not as an error.
  EXPECT_EQ(*read(R"({"schemaVersion":1})"), std::nullopt);
  EXPECT_EQ(*read(R"({"schemaVersion":1,"lastSuccess":null,"other":[1]})"), std::nullopt);
  EXPECT_FALSE(read(R"({"schemaVersion":1,"lastSuccess":{"descriptor":{}}})"));
  // The duplicate key is refused by the parser, before any document reader sees it.
  EXPECT_FALSE(support::parse_json(R"({"lastSuccess":null,"lastSuccess":null})"));

  const auto state = LastTargetState::current(record("tmux:default:%1"));
  const support::Json body = last_target_document(state);
  EXPECT_EQ(body.begin().key(), "lastSuccess");
  const auto back = read_last_target_document(*support::parse_json(support::to_pretty_json(body)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, record("tmux:default:%1"));
  EXPECT_TRUE(last_target_document(LastTargetState::empty())["lastSuccess"].is_null());
}

TEST(SessionSlots, DocumentProjectionAndRestore) {
  LiveSlots live;
  SessionSlots slots = SessionSlots::restored(
      {{slot(7), record("tmux:default:%9")}, {slot(3), record("tmux:default:%1")}});
  // Slot 7 was restored with a different session and becomes current here, leaving one restored
  // slot and one current slot to compare.
  slots.assign(slot(7), record("tmux:default:%1"));
  const auto document = slots.document();
  ASSERT_EQ(document.size(), 2u);
  // The input listed slot 7 before slot 3, yet the output follows slot order.
  EXPECT_EQ(document[0].slot, slot(3));
  EXPECT_EQ(document[1].slot, slot(7));

  const auto shown = slots.projection(live.registry, live.rows);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].resolution.status, Status::Stale);  // restored, although live
  EXPECT_EQ(shown[1].resolution.status, Status::Valid);

  // Round trip of the document body; a slot named twice keeps the later record.
  const auto body = session_slots_document(document);
  auto read = read_session_slots_document(*support::parse_json(support::to_pretty_json(body)));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, document);
  auto twice = document;
  // Slot 3 now appears twice, first with %1 and then with %4, and the second is the one that
  // remains.
  twice.push_back({slot(3), record("tmux:default:%4")});
  EXPECT_EQ(SessionSlots::restored(twice).at(slot(3)),
            LastTargetState::restored(record("tmux:default:%4")));
}

TEST(SessionSlotsDocument, OneBadElementFailsTheWhole) {
  auto read = [](std::string text) {
    return read_session_slots_document(*support::parse_json(text));
  };
  const std::string good = support::to_compact_json(record("x").to_json());
  // Unknown keys are put both beside the slot and at the top level, and "schemaVersion" is left
  // out; none of this stops the read.
  EXPECT_TRUE(read(R"({"slots":[{"slot":4,"record":)" + good + R"(,"extra":true}],"x":1})"));
  EXPECT_EQ(read(R"({"schemaVersion":1})").error().message, "missing field `slots`");
  // The record is the good one from above, so the slot number is the only thing that can fail.
  auto zero = read(R"({"slots":[{"slot":0,"record":)" + good + "}]}");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "session shortcut slot 0 is not 1 to 9");
  // The record has a descriptor but no display, and that alone must fail the document.
  EXPECT_FALSE(read(R"({"slots":[{"slot":2,"record":{"descriptor":)" +
                    support::to_compact_json(record("x").descriptor.to_json()) + "}}]}"));
}

TEST(SessionSlots, AssignmentAnswers) {
  using A = SessionSlotAssignment;
  const SessionKey held{Transport::Tmux, "tmux:default:%1", 1};

  SessionSlots slots;
  slots.assign(slot(2), record(held.id));
  EXPECT_EQ(*slots.offer(slot(2), record(held.id), std::nullopt), A{A::Unchanged{}});

  // The same key with pid 501 instead of 500 makes a different descriptor, so the slot asks rather
  // than answering Unchanged.
  auto changed_pid = slots.offer(slot(2), record(held.id, 501), std::nullopt);
  ASSERT_TRUE(changed_pid);
  const auto* ask = std::get_if<A::NeedsConfirmation>(&changed_pid->outcome);
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->occupant, held);
  const support::Json answer = changed_pid->to_json();
  std::vector<std::string> keys;
  for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
  // This pins the order of the keys as well as their names. Sorted output would begin with "next",
  // so the JSON object has to keep insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"outcome", "occupant", "previous", "next"}));
  EXPECT_EQ(answer["outcome"], "needsConfirmation");
  EXPECT_EQ(answer["occupant"], held.to_json());

  // Naming the held key lets the replacement through, even though the new record carries that same
  // key.
  EXPECT_EQ(*slots.offer(slot(2), record(held.id, 501), held), A{A::Assigned{}});
  EXPECT_EQ(slots.at(slot(2)), LastTargetState::current(record(held.id, 501)));

  // A restored slot is never trusted, even for the same session.
  SessionSlots restored = SessionSlots::restored({{slot(5), record(held.id)}});
  EXPECT_TRUE(std::holds_alternative<A::NeedsConfirmation>(
      restored.offer(slot(5), record(held.id), std::nullopt)->outcome));

  // Naming a key the slot does not hold.
  auto empty = SessionSlots().offer(slot(4), record(held.id), held);
  ASSERT_FALSE(empty);
  EXPECT_EQ(
      empty.error(),
      refused("Tarnwick did not replace session shortcut ⌘4: it changed after you were asked.",
              "Press ⇧⌘4 again to see what it holds now."));
  // Here the slot is occupied, but by a key other than the one named.
  EXPECT_FALSE(slots.offer(slot(2), record("other"), SessionKey{Transport::Tmux, "zzz", 1}));
  EXPECT_EQ(support::to_compact_json(A{A::Assigned{}}.to_json()), R"({"outcome":"assigned"})");
  EXPECT_EQ(session_slot_unassignable(slot(6)).user_action,
            "Press ⇧⌘6 on a listed session that is not offline.");
  EXPECT_EQ(session_slot_unavailable(slot(1)).message,
            "Tarnwick did not use session shortcut ⌘1: its session is not available right now.");
}

}  // namespace
}  // namespace tarnwick::core
