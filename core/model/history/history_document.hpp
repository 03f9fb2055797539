#pragma once
// The drop history as the core holds it for the whole run: the records, oldest first,
// and the document's keys this program does not know. This is the body of
// "history.json"; the "schemaVersion" envelope is added and taken off by the file layer.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/model/history/history_record.hpp"
#include "core/model/history/history_record_key.hpp"
#include "support/json.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {

// The history keeps the newest records up to this many.
inline constexpr std::size_t kHistoryRecordCap = 1000;

// The largest "history.json" Tarnwick reads back. A note has no length of its own short
// of a page message, so a thousand records with long notes would pass it: every push keeps
// the document within it, so that each save is written whole and read back at the next
// start. It stays where the Recent Drops list, which carries each note twice, is still
// sent to its page whole.
inline constexpr std::size_t kHistoryMaxFileBytes = 24 * 1024 * 1024;

// What the file adds to the document's own keys written on one line: the leading
// `"schemaVersion":1,` member and the final line feed.
inline constexpr std::size_t kHistoryEnvelopeBytes = 19;

// The end of a note that had to be cut for its record to fit in the file on its own.
inline constexpr std::string_view kShortenedNoteMark =
    "… [Tarnwick kept only the start of this note: the whole note is larger than Recent "
    "Drops can hold.]";

// What a push gave up to keep the document within the file's bound.
struct HistoryTrim {
  std::size_t removed_for_size = 0;  // the oldest records, removed for their bytes
  bool note_shortened = false;       // the new record's note was cut, and says so
  bool record_left_out = false;      // even without its note the record is too large

  bool operator==(const HistoryTrim&) const = default;
};

// Used by one thread at a time (the core's), even to read: measuring fills a cache. A copy
// is the receiver's own.
struct HistoryDocument {
  std::vector<HistoryRecord> records;  // oldest first
  support::KeptKeys kept;              // top-level keys other than "records"

  // Appends a settled Drop's record, then drops the oldest records beyond the cap and, by
  // their bytes, those that would take the file past kHistoryMaxFileBytes; the new record
  // always stays, its note cut when the record alone would not fit. Costs the new record's
  // rendering, not the whole document's: each record is measured once.
  HistoryTrim push(HistoryRecord record);

  // The bytes of "history.json" holding this document as it is written: on one line,
  // inside its envelope.
  std::size_t stored_bytes() const;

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

  bool operator==(const HistoryDocument& other) const {
    return records == other.records && kept == other.kept;
  }

 private:
  // The file's bytes around the records: the envelope, the body and the kept keys.
  std::size_t bytes_without_records() const;
  // Brings `record_bytes_` in step with `records`: measured again whole when their counts
  // differ. Records are never edited in place: they are pushed, or removed by a deletion,
  // which has the rest measured again.
  void measure() const;

  // The one-line size of each record, in record order.
  mutable std::vector<std::size_t> record_bytes_;
};

}  // namespace tarnwick::core
