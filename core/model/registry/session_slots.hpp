#pragma once
// The nine session-shortcut slots: ⌘1 to ⌘9 use the session a slot holds, ⇧⌘1 to ⇧⌘9
// assign the selected session to a slot. Each slot is a remembered target in the same
// states as the last target; the occupied slots are saved in "session-slots.json".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model/core_error.hpp"
#include "core/model/registry/last_target.hpp"
#include "support/json_fwd.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

class SessionRegistry;

class SlotNumber {
 public:
  // The number, or "session shortcut slot {n} is not 1 to 9".
  static support::Result<SlotNumber, std::string> try_from(std::uint8_t value);
  // An integer from 0 to 255, then the check above.
  static support::JsonResult<SlotNumber> from_json(const support::Json& value,
                                                   const std::string& path = "$");

  std::uint8_t value() const { return value_; }
  support::Json to_json() const;
  bool operator==(const SlotNumber&) const = default;

 private:
  explicit SlotNumber(std::uint8_t value) : value_(value) {}
  std::uint8_t value_;
};

// One stored slot: {"slot", "record"}, both required, other keys ignored.
struct SessionSlotRecord {
  SlotNumber slot;
  LastTargetRecord record;

  bool operator==(const SessionSlotRecord&) const = default;

  support::Json to_json() const;
  static support::JsonResult<SessionSlotRecord> from_json(const support::Json& value,
                                                          const std::string& path = "$");
};

// An occupied slot as the snapshot shows it: {"slot", "record", "resolution"}.
struct SessionSlotSnapshot {
  SlotNumber slot;
  LastTargetRecord record;
  TargetResolution resolution;

  bool operator==(const SessionSlotSnapshot&) const = default;

  support::Json to_json() const;
};

// The answer of a slot assignment, tagged by "outcome".
struct SessionSlotAssignment {
  struct Assigned {
    bool operator==(const Assigned&) const = default;
  };
  struct Unchanged {
    bool operator==(const Unchanged&) const = default;
  };
  struct NeedsConfirmation {
    SessionKey occupant;  // the key the slot holds; name it to replace it
    TargetDisplay previous;
    TargetDisplay next;
    bool operator==(const NeedsConfirmation&) const = default;
  };
  std::variant<Assigned, Unchanged, NeedsConfirmation> outcome;

  bool operator==(const SessionSlotAssignment&) const = default;

  support::Json to_json() const;
};

class SessionSlots {
 public:
  const LastTargetState& at(SlotNumber slot) const { return slots_[slot.value() - 1u]; }

  // The slot becomes current with the record, whatever it held.
  void assign(SlotNumber slot, LastTargetRecord record);
  // Offers a captured record to the slot. The same session with the same device and
  // process as the slot's current target is unchanged; a slot holding another target,
  // or a restored one, asks for confirmation unless `replace` names its key; naming a
  // key the slot does not hold is refused. Otherwise the slot is assigned.
  support::Result<SessionSlotAssignment, CoreError> offer(SlotNumber slot, LastTargetRecord record,
                                                          const std::optional<SessionKey>& replace);

  // The occupied slots, in slot order, as "session-slots.json" lists them.
  std::vector<SessionSlotRecord> document() const;
  // Each record of the document restored into its slot; a later record for the same
  // slot wins.
  static SessionSlots restored(const std::vector<SessionSlotRecord>& document);
  // The occupied slots in slot order: restored ones stale, current ones resolved now.
  std::vector<SessionSlotSnapshot> projection(const SessionRegistry& registry,
                                              const std::vector<SessionEntry>& rows) const;

  bool operator==(const SessionSlots&) const = default;

 private:
  std::array<LastTargetState, 9> slots_{};
};

// The body of "session-slots.json" after "schemaVersion": {"slots": [...]}. Reading:
// "slots" is required, other keys are ignored, and one element that does not read fails
// the whole document.
support::Json session_slots_document(const std::vector<SessionSlotRecord>& slots);
support::JsonResult<std::vector<SessionSlotRecord>> read_session_slots_document(
    const support::Json& value, const std::string& path = "$");

CoreError session_slot_changed(SlotNumber slot);
CoreError session_slot_unavailable(SlotNumber slot);
CoreError session_slot_unassignable(SlotNumber slot);

}  // namespace tarnwick::core
