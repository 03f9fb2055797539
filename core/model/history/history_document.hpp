#pragma once
// The drop history as the core holds it for the whole run: the records, oldest first,
// and the document's keys this program does not know. This is the body of
// "history.json"; the "schemaVersion" envelope is added and taken off by the file layer.

#include <cstddef>
#include <vector>

#include "core/model/history/history_record.hpp"
#include "core/model/history/history_record_key.hpp"
#include "support/json.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {

// The history keeps the newest records up to this many.
inline constexpr std::size_t kHistoryRecordCap = 1000;

struct HistoryDocument {
  std::vector<HistoryRecord> records;  // oldest first
  support::KeptKeys kept;              // top-level keys other than "records"

  // Appends a settled Drop's record, then drops the oldest records beyond the cap.
  void push(HistoryRecord record);

  // Takes out every record whose key equals one of `keys` and returns them; the rest
  // stay. Both keep document order; a record matched by several keys goes once.
  std::vector<HistoryRecord> remove_matching(const std::vector<HistoryRecordKey>& keys);

  // Reads the body: "records" may be missing (no records) but otherwise must be an array
  // of records; one bad record fails the whole document. Every other top-level key except
  // "schemaVersion" is kept.
  static support::JsonResult<HistoryDocument> from_json(const support::Json& body,
                                                        const std::string& path = "$");
  // Writes "records" (an array, possibly empty), then the kept keys in byte order.
  support::Json to_json() const;

  bool operator==(const HistoryDocument&) const = default;
};

}  // namespace tarnwick::core
