#pragma once
// The remembered target of the last successful Drop, and the state every remembered
// target (the last one and each shortcut slot) is in. A target read back from disk is
// shown as stale and never used until the user chooses that session again in this run.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model/core_error.hpp"
#include "core/model/registry/target.hpp"
#include "core/model/snapshot/session_entry.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

class SessionRegistry;

struct LastTargetRecord {
  TargetDescriptor descriptor;
  TargetDisplay display;

  bool operator==(const LastTargetRecord&) const = default;

  // {"descriptor", "display"}.
  support::Json to_json() const;
  // Both keys required; other keys ignored.
  static support::JsonResult<LastTargetRecord> from_json(const support::Json& value,
                                                         const std::string& path = "$");
};

// A record with how it resolves now, as the snapshot shows it.
struct LastTargetSnapshot {
  LastTargetRecord record;
  TargetResolution resolution;

  bool operator==(const LastTargetSnapshot&) const = default;

  // {"record", "resolution"}.
  support::Json to_json() const;
};

struct LastTargetState {
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct Restored {  // read from a document at start: stale, never used
    LastTargetRecord record;
    bool operator==(const Restored&) const = default;
  };
  struct Current {  // chosen or confirmed in this run
    LastTargetRecord record;
    bool operator==(const Current&) const = default;
  };
  std::variant<Empty, Restored, Current> state;

  bool operator==(const LastTargetState&) const = default;

  static LastTargetState empty() { return {Empty{}}; }
  static LastTargetState restored(LastTargetRecord record) { return {Restored{std::move(record)}}; }
  static LastTargetState current(LastTargetRecord record) { return {Current{std::move(record)}}; }

  // The record of a restored or current state.
  const LastTargetRecord* record() const;
  // None when empty; stale when restored; resolved now when current.
  std::optional<LastTargetSnapshot> projection(const SessionRegistry& registry,
                                               const std::vector<SessionEntry>& rows) const;
  // The key of a current state that resolves valid; the only way a remembered target
  // is used.
  std::optional<SessionKey> current_key(const SessionRegistry& registry,
                                        const std::vector<SessionEntry>& rows) const;
};

// The body of "last-target.json" after "schemaVersion": {"lastSuccess": record or null}.
// Reading: "lastSuccess" may be missing or null; other keys are ignored; a record that
// does not read fails the whole document.
support::Json last_target_document(const LastTargetState& state);
support::JsonResult<std::optional<LastTargetRecord>> read_last_target_document(
    const support::Json& value, const std::string& path = "$");

// The last target is used but has no current key, or not the one the page expected.
CoreError last_target_unavailable();

}  // namespace tarnwick::core
