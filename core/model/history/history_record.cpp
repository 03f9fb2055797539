/*
 * Turns one stored history entry from JSON into a HistoryRecord and back. Reading opens a keyed
 * reader over the value and takes the members out one at a time, handing nested parts to their own
 * readers along with the path of the part, so an error names the place where it arose. The first
 * failure ends the read, and no partial record comes out. Writing builds the object key by key in
 * a set order and puts the unrecognised keys, carried in `kept`, at the end.
 */
#include "core/model/history/history_record.hpp"

#include <string_view>

namespace tarnwick::core {
namespace {

using support::Json;
using support::JsonResult;
using support::RecordReader;
using support::RecordShape;
using support::UnknownKeys;

constexpr std::string_view kLegacyTargetFields[] = {"displayText"};
// The keys that count as known; with UnknownKeys::Keep, a key outside this list goes to `kept`
// instead. A new member needs its name here as well as a read and a write below.
constexpr std::string_view kHistoryRecordFields[] = {
    "dropId", "captureIds", "target", "legacyTarget", "legacyCaptureNames",
    "at",     "action",     "result", "attempts",     "prompt"};

// Elements keep their array order, and the first one that fails ends the read with its index in
// the path: ["delivered", 8] under "$.attempts" fails at "$.attempts[1]".
JsonResult<std::vector<HistoryAttemptOutcome>> read_attempts(const Json& value,
                                                             const std::string& path) {
  if (!value.is_array())
    return support::unexpected(support::invalid_type(value, "a sequence", path));
  std::vector<HistoryAttemptOutcome> attempts;
  attempts.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    TW_ASSIGN_OR_RETURN(auto attempt, HistoryAttemptOutcome::from_json(
                                          value[i], support::json_path_index(path, i)));
    attempts.push_back(std::move(attempt));
  }
  return attempts;
}

Json text_list(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const auto& text : texts) list.push_back(text);
  return list;
}

}  // namespace

JsonResult<LegacyTarget> LegacyTarget::from_json(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec, RecordReader::open(value, path,
                                                   RecordShape{.fields = kLegacyTargetFields,
                                                               .unknown = UnknownKeys::Ignore,
                                                               .by_position = true}));
  LegacyTarget target;
  TW_ASSIGN_OR_RETURN(target.display_text, rec.required("displayText", support::read_string));
  return target;
}

Json LegacyTarget::to_json() const {
  Json object = Json::object();
  object["displayText"] = display_text;
  return object;
}

JsonResult<HistoryRecord> HistoryRecord::from_json(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec,
                      RecordReader::open(value, path, {kHistoryRecordFields, UnknownKeys::Keep}));
  HistoryRecord record;
  TW_ASSIGN_OR_RETURN(record.drop_id, rec.optional("dropId", support::read_string));
  // or_default gives the empty list only when the key is missing; a null here is an error. The
  // optional reads differ: they take null the same as a missing key.
  TW_ASSIGN_OR_RETURN(record.capture_ids, rec.or_default("captureIds", support::read_string_list,
                                                         std::vector<std::string>()));
  TW_ASSIGN_OR_RETURN(record.target, rec.optional("target", read_history_target));
  TW_ASSIGN_OR_RETURN(record.legacy_target, rec.optional("legacyTarget", LegacyTarget::from_json));
  TW_ASSIGN_OR_RETURN(
      record.legacy_capture_names,
      rec.or_default("legacyCaptureNames", support::read_string_list, std::vector<std::string>()));
  TW_ASSIGN_OR_RETURN(record.at, rec.required("at", support::read_string));
  TW_ASSIGN_OR_RETURN(record.action, rec.optional("action", HistoryAction::from_json));
  TW_ASSIGN_OR_RETURN(record.result, rec.required("result", HistoryResult::from_json));
  TW_ASSIGN_OR_RETURN(record.attempts, rec.or_default("attempts", read_attempts,
                                                      std::vector<HistoryAttemptOutcome>()));
  TW_ASSIGN_OR_RETURN(record.prompt, rec.optional("prompt", support::read_string));
  record.kept = rec.kept();
  return record;
}

Json HistoryRecord::to_json() const {
  Json object = Json::object();
  object["dropId"] = drop_id ? Json(*drop_id) : Json(nullptr);
  object["captureIds"] = text_list(capture_ids);
  object["target"] = target ? target->to_json() : Json(nullptr);
  if (legacy_target) object["legacyTarget"] = legacy_target->to_json();
  // Empty and missing lists look alike once read, so an input of "legacyCaptureNames": [] is left
  // out when written, while an empty "captureIds" is still written as [].
  if (!legacy_capture_names.empty()) object["legacyCaptureNames"] = text_list(legacy_capture_names);
  object["at"] = at;
  object["action"] = action ? action->to_json() : Json(nullptr);
  object["result"] = result.to_json();
  Json attempt_list = Json::array();
  for (const auto& attempt : attempts) attempt_list.push_back(attempt.to_json());
  object["attempts"] = std::move(attempt_list);
  if (prompt) object["prompt"] = *prompt;
  // Runs after the known keys are set, which is what places the kept ones last.
  support::append_kept_keys(object, kept);
  return object;
}

}  // namespace tarnwick::core
