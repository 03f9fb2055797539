/*
 * Builds the identity of a history record, either straight from the record or from JSON, and
 * writes it out again. A key made by `of` and a key read back from `to_json` output hold the same
 * four values, so the member-wise equality can match one against the other.
 */
#include "core/model/history/history_record_key.hpp"

#include <string_view>

#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

// Also the element order of the array form, since the reader opens this shape by position;
// reordering the names would change what such an array means.
constexpr std::string_view kKeyFields[] = {"at", "dropId", "captureIds", "legacyCaptureNames"};

}  // namespace

HistoryRecordKey HistoryRecordKey::of(const HistoryRecord& record) {
  return HistoryRecordKey{record.at, record.drop_id, record.capture_ids,
                          record.legacy_capture_names};
}

support::JsonResult<HistoryRecordKey> HistoryRecordKey::from_json(const support::Json& value,
                                                                  const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec, support::RecordReader::open(
                                    value, path,
                                    support::RecordShape{.fields = kKeyFields,
                                                         .unknown = support::UnknownKeys::Ignore,
                                                         .by_position = true}));
  HistoryRecordKey key;
  TW_ASSIGN_OR_RETURN(key.at, rec.required("at", support::read_string));
  TW_ASSIGN_OR_RETURN(key.drop_id, rec.optional("dropId", support::read_string));
  // Both lists must be given even when empty, unlike in the record itself, where a missing list
  // reads as empty.
  TW_ASSIGN_OR_RETURN(key.capture_ids, rec.required("captureIds", support::read_string_list));
  TW_ASSIGN_OR_RETURN(key.legacy_capture_names,
                      rec.required("legacyCaptureNames", support::read_string_list));
  return key;
}

support::Json HistoryRecordKey::to_json() const {
  support::Json object = support::Json::object();
  object["at"] = at;
  object["dropId"] = drop_id ? support::Json(*drop_id) : support::Json(nullptr);
  object["captureIds"] = capture_ids;
  object["legacyCaptureNames"] = legacy_capture_names;
  return object;
}

}  // namespace tarnwick::core
