/*
 * Holds a fixed array of nine remembered targets, decides when one may be replaced, and converts
 * them to and from JSON. Saved data passes through read_session_slots_document and then restored,
 * which fills slots that offer will not treat as settled until they are assigned again. A new
 * choice goes through offer, which either answers without touching the array or ends in assign.
 * Going out, document and projection walk the array in index order and skip empty slots, so the
 * first gives what to save and the second what to show. SlotNumber guards the indexing on all
 * these paths.
 */
#include "core/model/registry/session_slots.hpp"

#include <string_view>

#include "core/model/registry/session_registry.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kSlotRecordFields[] = {"slot", "record"};
// Both names are declared to the reader, but just "slots" is read below; a document with no
// "schemaVersion" still reads.
constexpr std::string_view kSlotsDocumentFields[] = {"schemaVersion", "slots"};

// Turns an array index into its slot number, so index 0 gives 1 and index 8 gives 9. The result is
// dereferenced unchecked, so the index must be below 9.
SlotNumber slot_of(std::size_t index) {
  return *SlotNumber::try_from(static_cast<std::uint8_t>(index + 1));
}

std::string n_of(SlotNumber slot) { return std::to_string(slot.value()); }

}  // namespace

support::Result<SlotNumber, std::string> SlotNumber::try_from(std::uint8_t value) {
  // The constructor is private, so this check is what keeps a number built from outside within
  // range. Other code subtracts 1 and indexes the nine-element array with no check of its own: 0
  // would wrap around and 10 would land past the end.
  if (value < 1 || value > 9) {
    return support::unexpected("session shortcut slot " + std::to_string(value) + " is not 1 to 9");
  }
  return SlotNumber(value);
}

support::Json SlotNumber::to_json() const { return value_; }

support::JsonResult<SlotNumber> SlotNumber::from_json(const support::Json& value,
                                                      const std::string& path) {
  // Two checks in a row: 256 does not fit the byte and fails here, while 0 and 10 fit and are
  // refused by try_from. The second failure is wrapped with the path so that it still says where
  // the bad number was.
  TW_ASSIGN_OR_RETURN(std::uint8_t number, support::read_unsigned<std::uint8_t>(value, path));
  auto slot = try_from(number);
  if (!slot) return support::unexpected(support::JsonError{slot.error(), path});
  return *slot;
}

support::Json SessionSlotRecord::to_json() const {
  support::Json json = support::Json::object();
  json["slot"] = slot.to_json();
  json["record"] = record.to_json();
  return json;
}

support::JsonResult<SessionSlotRecord> SessionSlotRecord::from_json(const support::Json& value,
                                                                    const std::string& path) {
  if (!value.is_object()) {
    return support::unexpected(support::invalid_type(value, "struct SessionSlotRecord", path));
  }
  TW_ASSIGN_OR_RETURN(
      auto reader,
      support::RecordReader::open(value, path, {kSlotRecordFields, support::UnknownKeys::Ignore}));
  TW_ASSIGN_OR_RETURN(SlotNumber slot,
                      reader.required("slot", [](const support::Json& v, const std::string& p) {
                        return SlotNumber::from_json(v, p);
                      }));
  TW_ASSIGN_OR_RETURN(LastTargetRecord record,
                      reader.required("record", [](const support::Json& v, const std::string& p) {
                        return LastTargetRecord::from_json(v, p);
                      }));
  return SessionSlotRecord{slot, std::move(record)};
}

support::Json SessionSlotSnapshot::to_json() const {
  support::Json json = support::Json::object();
  json["slot"] = slot.to_json();
  json["record"] = record.to_json();
  json["resolution"] = resolution.to_json();
  return json;
}

support::Json SessionSlotAssignment::to_json() const {
  support::Json json = support::Json::object();
  if (std::holds_alternative<Assigned>(outcome)) {
    json["outcome"] = "assigned";
  } else if (std::holds_alternative<Unchanged>(outcome)) {
    json["outcome"] = "unchanged";
  } else {
    // Reached for whatever is neither of the two above. If the variant gains a fourth alternative,
    // std::get throws here until a branch is added for it.
    const auto& ask = std::get<NeedsConfirmation>(outcome);
    json["outcome"] = "needsConfirmation";
    json["occupant"] = ask.occupant.to_json();
    json["previous"] = ask.previous.to_json();
    json["next"] = ask.next.to_json();
  }
  return json;
}

void SessionSlots::assign(SlotNumber slot, LastTargetRecord record) {
  slots_[slot.value() - 1u] = LastTargetState::current(std::move(record));
}

// Compares the offered record with what the slot holds and changes the slot on the last path only.
// Each refusal or question leaves it as it was, so the caller can ask the user and call again with
// the occupant's key as the replace argument.
support::Result<SessionSlotAssignment, CoreError> SessionSlots::offer(
    SlotNumber slot, LastTargetRecord record, const std::optional<SessionKey>& replace) {
  const LastTargetState& state = at(slot);
  if (const LastTargetRecord* held = state.record()) {
    const auto* current = std::get_if<LastTargetState::Current>(&state.state);
    // Both parts matter: a restored slot with an equal descriptor still goes on to the question
    // below. The display is not compared, so a session that merely has a new title counts as
    // unchanged and the old title stays. This answer also comes before the replace key is looked
    // at, so a wrong key does no harm here.
    if (current != nullptr && held->descriptor == record.descriptor) {
      return SessionSlotAssignment{SessionSlotAssignment::Unchanged{}};
    }
    if (!replace) {
      return SessionSlotAssignment{SessionSlotAssignment::NeedsConfirmation{
          held->descriptor.key, held->display, record.display}};
    }
    // The key alone is compared, not the device or process. A slot holding a key with pid 500 can
    // therefore be replaced by the same key with pid 501 once that key is named.
    if (*replace != held->descriptor.key) return support::unexpected(session_slot_changed(slot));
  } else if (replace) {
    // An empty slot cannot hold the named key, so the confirmation no longer fits what is there.
    return support::unexpected(session_slot_changed(slot));
  }
  // The record is moved from here, after its descriptor and display have been read above. The
  // state reference and held pointer refer to the slot being overwritten, so don't use them for
  // the old target past this point.
  assign(slot, std::move(record));
  return SessionSlotAssignment{SessionSlotAssignment::Assigned{}};
}

std::vector<SessionSlotRecord> SessionSlots::document() const {
  std::vector<SessionSlotRecord> records;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (const LastTargetRecord* record = slots_[i].record()) {
      records.push_back(SessionSlotRecord{slot_of(i), *record});
    }
  }
  return records;
}

SessionSlots SessionSlots::restored(const std::vector<SessionSlotRecord>& document) {
  SessionSlots slots;
  for (const SessionSlotRecord& entry : document) {
    // Stored as restored rather than current, so a target from disk is shown as stale until it is
    // assigned again.
    slots.slots_[entry.slot.value() - 1u] = LastTargetState::restored(entry.record);
  }
  return slots;
}

std::vector<SessionSlotSnapshot> SessionSlots::projection(
    const SessionRegistry& registry, const std::vector<SessionEntry>& rows) const {
  std::vector<SessionSlotSnapshot> snapshots;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // An empty slot gives no projection and is left out, which means a snapshot's position in the
    // list is not its slot number.
    if (auto shown = slots_[i].projection(registry, rows)) {
      snapshots.push_back(
          SessionSlotSnapshot{slot_of(i), std::move(shown->record), std::move(shown->resolution)});
    }
  }
  return snapshots;
}

support::Json session_slots_document(const std::vector<SessionSlotRecord>& slots) {
  support::Json list = support::Json::array();
  for (const SessionSlotRecord& slot : slots) list.push_back(slot.to_json());
  support::Json json = support::Json::object();
  json["slots"] = std::move(list);
  return json;
}

support::JsonResult<std::vector<SessionSlotRecord>> read_session_slots_document(
    const support::Json& value, const std::string& path) {
  if (!value.is_object()) {
    return support::unexpected(support::invalid_type(value, "a session-slots document", path));
  }
  TW_ASSIGN_OR_RETURN(auto reader,
                      support::RecordReader::open(
                          value, path, {kSlotsDocumentFields, support::UnknownKeys::Ignore}));
  return reader.required(
      "slots",
      [](const support::Json& list,
         const std::string& list_path) -> support::JsonResult<std::vector<SessionSlotRecord>> {
        if (!list.is_array())
          return support::unexpected(support::invalid_type(list, "a sequence", list_path));
        std::vector<SessionSlotRecord> records;
        for (std::size_t i = 0; i < list.size(); ++i) {
          // On failure the macro returns from the lambda, dropping the records read so far. The
          // index is added to the path, so an error in the third element points at index 2.
          TW_ASSIGN_OR_RETURN(auto record, SessionSlotRecord::from_json(
                                               list[i], support::json_path_index(list_path, i)));
          records.push_back(std::move(record));
        }
        return records;
      });
}

// The answer offer gives both when another key is held and when the slot is empty.
CoreError session_slot_changed(SlotNumber slot) {
  return refused("Tarnwick did not replace session shortcut ⌘" + n_of(slot) +
                     ": it changed after you were asked.",
                 "Press ⇧⌘" + n_of(slot) + " again to see what it holds now.");
}

CoreError session_slot_unavailable(SlotNumber slot) {
  return refused("Tarnwick did not use session shortcut ⌘" + n_of(slot) +
                     ": its session is not available right now.",
                 "Press ⇧⌘" + n_of(slot) + " on a listed session to assign this shortcut again.");
}

CoreError session_slot_unassignable(SlotNumber slot) {
  return refused("Tarnwick did not assign session shortcut ⌘" + n_of(slot) +
                     ": this session is not available right now.",
                 "Press ⇧⌘" + n_of(slot) + " on a listed session that is not offline.");
}

}  // namespace tarnwick::core
