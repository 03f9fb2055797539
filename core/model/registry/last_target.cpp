/*
 * Keeps the last successful target usable within a run and readable across runs. A record is
 * written to JSON and read back through a field list, and the state around it decides what may be
 * done with it. A restored record is shown as stale without consulting the registry, while a
 * current one is resolved against the registry and rows on each call. The stored document holds
 * the record alone, so whether it was restored or current is lost on saving.
 */
#include "core/model/registry/last_target.hpp"

#include <string_view>

#include "core/model/registry/session_registry.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kLastTargetRecordFields[] = {"descriptor", "display"};
constexpr std::string_view kLastTargetDocumentFields[] = {"schemaVersion", "lastSuccess"};

}  // namespace

support::Json LastTargetRecord::to_json() const {
  support::Json json = support::Json::object();
  json["descriptor"] = descriptor.to_json();
  json["display"] = display.to_json();
  return json;
}

// The type is checked before the reader is opened, so a value that is not an object gets an error
// naming this struct. Each nested reader is handed its own path, which lets an error point at the
// field that failed.
support::JsonResult<LastTargetRecord> LastTargetRecord::from_json(const support::Json& value,
                                                                  const std::string& path) {
  if (!value.is_object()) {
    return support::unexpected(support::invalid_type(value, "struct LastTargetRecord", path));
  }
  TW_ASSIGN_OR_RETURN(auto reader,
                      support::RecordReader::open(
                          value, path, {kLastTargetRecordFields, support::UnknownKeys::Ignore}));
  LastTargetRecord record;
  TW_ASSIGN_OR_RETURN(record.descriptor, reader.required("descriptor", [](const support::Json& v,
                                                                          const std::string& p) {
    return TargetDescriptor::from_json(v, p);
  }));
  TW_ASSIGN_OR_RETURN(record.display,
                      reader.required("display", [](const support::Json& v, const std::string& p) {
                        return TargetDisplay::from_json(v, p);
                      }));
  return record;
}

support::Json LastTargetSnapshot::to_json() const {
  support::Json json = support::Json::object();
  json["record"] = record.to_json();
  json["resolution"] = resolution.to_json();
  return json;
}

// The pointer leads into the variant, so it is valid only until the state is assigned or
// destroyed.
const LastTargetRecord* LastTargetState::record() const {
  if (const auto* restored = std::get_if<Restored>(&state)) return &restored->record;
  if (const auto* current = std::get_if<Current>(&state)) return &current->record;
  return nullptr;
}

std::optional<LastTargetSnapshot> LastTargetState::projection(
    const SessionRegistry& registry, const std::vector<SessionEntry>& rows) const {
  // Stale even if the same session is among the rows now.
  if (const auto* restored = std::get_if<Restored>(&state)) {
    return LastTargetSnapshot{restored->record, TargetResolution::stale()};
  }
  if (const auto* current = std::get_if<Current>(&state)) {
    return LastTargetSnapshot{current->record, current->record.descriptor.resolve(registry, rows)};
  }
  return std::nullopt;
}

// Empty and restored states give none before any resolving is done. A current record also gives
// none unless it resolves to Valid at this moment, so the key should be asked for when it is
// needed, not kept from an earlier call.
std::optional<SessionKey> LastTargetState::current_key(
    const SessionRegistry& registry, const std::vector<SessionEntry>& rows) const {
  const auto* current = std::get_if<Current>(&state);
  if (current == nullptr) return std::nullopt;
  TargetResolution resolution = current->record.descriptor.resolve(registry, rows);
  if (resolution.status != TargetResolution::Status::Valid) return std::nullopt;
  return resolution.key;
}

support::Json last_target_document(const LastTargetState& state) {
  support::Json json = support::Json::object();
  const LastTargetRecord* record = state.record();
  // A restored record is written as well, so saving before a new choice is made does not wipe the
  // remembered target.
  json["lastSuccess"] = record ? record->to_json() : support::Json(nullptr);
  return json;
}

// Success holding none means nothing was remembered, which differs from an error. The caller gets
// a bare record and has to choose the state it goes into.
support::JsonResult<std::optional<LastTargetRecord>> read_last_target_document(
    const support::Json& value, const std::string& path) {
  if (!value.is_object()) {
    return support::unexpected(support::invalid_type(value, "a last-target document", path));
  }
  TW_ASSIGN_OR_RETURN(auto reader,
                      support::RecordReader::open(
                          value, path, {kLastTargetDocumentFields, support::UnknownKeys::Ignore}));
  return reader.optional("lastSuccess", [](const support::Json& v, const std::string& p) {
    return LastTargetRecord::from_json(v, p);
  });
}

CoreError last_target_unavailable() {
  return refused("Tarnwick did not send to the last session: it is not available right now.",
                 "Press Enter to finish this Drop on the selected session.");
}

}  // namespace tarnwick::core
