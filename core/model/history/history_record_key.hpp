#pragma once
// The identity of a history record when the user deletes it: its time, Drop id, capture
// ids and legacy capture names. Two keys are equal when all four are: the same `at`
// text, both Drop ids absent or the same text, and both lists the same texts in the
// same order. Identical records share a key and are deleted together.

#include <optional>
#include <string>
#include <vector>

#include "core/model/history/history_record.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct HistoryRecordKey {
  std::string at;
  std::optional<std::string> drop_id;
  std::vector<std::string> capture_ids;
  std::vector<std::string> legacy_capture_names;

  static HistoryRecordKey of(const HistoryRecord& record);

  // Reads {"at", "dropId", "captureIds", "legacyCaptureNames"} or the four-element array
  // of the same values. "dropId" may be missing or null; the other three are required.
  // Other keys are ignored.
  static support::JsonResult<HistoryRecordKey> from_json(const support::Json& value,
                                                         const std::string& path);
  // Writes all four keys in that order, "dropId" null when absent.
  support::Json to_json() const;

  bool operator==(const HistoryRecordKey&) const = default;
};

}  // namespace tarnwick::core
