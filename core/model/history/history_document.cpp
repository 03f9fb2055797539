#include "core/model/history/history_document.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "support/json_write.hpp"
#include "support/text.hpp"

namespace tarnwick::core {
namespace {

using support::Json;
using support::JsonResult;

constexpr std::string_view kHistoryDocumentFields[] = {"schemaVersion", "records"};

JsonResult<std::vector<HistoryRecord>> read_records(const Json& value, const std::string& path) {
  if (!value.is_array()) {
    return support::unexpected(support::invalid_type(value, "a sequence", path));
  }
  std::vector<HistoryRecord> records;
  records.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    TW_ASSIGN_OR_RETURN(auto record,
                        HistoryRecord::from_json(value[i], support::json_path_index(path, i)));
    records.push_back(std::move(record));
  }
  return records;
}

// The document's body without records, `{"records":[]}`, as written on one line.
constexpr std::size_t kEmptyBodyBytes = 14;

std::size_t one_line_bytes(const Json& value) { return support::to_compact_json(value).size(); }

// The bytes a text takes inside a JSON string as the file writes it, quotes left out.
// Escaping goes character by character, so the parts of a text add up to the whole.
std::size_t escaped_bytes(std::string_view text) {
  return one_line_bytes(Json(std::string(text))) - 2;
}

// Where the scalar that starts at `at` of the UTF-8 text ends.
std::size_t next_scalar(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// The end of the longest start of `note`, on a scalar's boundary, that escapes to at most
// `budget` bytes. Measured a piece at a time, the last piece scalar by scalar.
std::size_t fitting_start(std::string_view note, std::size_t budget) {
  constexpr std::size_t kPieceBytes = 4096;
  std::size_t at = 0;
  std::size_t used = 0;
  while (at < note.size()) {
    std::size_t end = std::min(note.size(), at + kPieceBytes);
    while (end < note.size() && (static_cast<unsigned char>(note[end]) & 0xC0) == 0x80) --end;
    const std::size_t piece = escaped_bytes(note.substr(at, end - at));
    if (used + piece <= budget) {
      used += piece;
      at = end;
      continue;
    }
    while (at < end) {
      const std::size_t next = next_scalar(note, at);
      const std::size_t scalar = escaped_bytes(note.substr(at, next - at));
      if (used + scalar > budget) return at;
      used += scalar;
      at = next;
    }
  }
  return at;
}

// Cuts the record's note so that the record takes at most `room` bytes, the note ending
// in the mark that says so. False when even a note of the mark alone leaves it too large.
bool shorten_note(HistoryRecord& record, std::size_t room) {
  if (!record.prompt) return false;
  const std::string note = support::to_valid_utf8(*record.prompt);
  record.prompt = std::string(kShortenedNoteMark);
  const std::size_t with_mark_only = one_line_bytes(record.to_json());
  if (with_mark_only > room) return false;
  const std::size_t end = fitting_start(note, room - with_mark_only);
  record.prompt = note.substr(0, end) + std::string(kShortenedNoteMark);
  return true;
}

}  // namespace

void HistoryDocument::measure() const {
  if (record_bytes_.size() == records.size()) return;
  record_bytes_.clear();
  record_bytes_.reserve(records.size());
  for (const auto& record : records) record_bytes_.push_back(one_line_bytes(record.to_json()));
}

std::size_t HistoryDocument::bytes_without_records() const {
  std::size_t bytes = kHistoryEnvelopeBytes + kEmptyBodyBytes;
  for (const auto& [key, value] : kept) {
    bytes += 2 + one_line_bytes(Json(key)) + one_line_bytes(value);  // ,"key":value
  }
  return bytes;
}

std::size_t HistoryDocument::stored_bytes() const {
  measure();
  std::size_t bytes = bytes_without_records();
  bytes += std::accumulate(record_bytes_.begin(), record_bytes_.end(), std::size_t{0});
  if (!records.empty()) bytes += records.size() - 1;  // the commas between records
  return bytes;
}

HistoryTrim HistoryDocument::push(HistoryRecord record) {
  HistoryTrim trim;
  measure();
  const std::size_t fixed = bytes_without_records();
  const std::size_t room = fixed < kHistoryMaxFileBytes ? kHistoryMaxFileBytes - fixed : 0;
  std::size_t bytes = one_line_bytes(record.to_json());
  if (bytes > room) {
    if (!shorten_note(record, room)) {
      trim.record_left_out = true;
      return trim;
    }
    trim.note_shortened = true;
    bytes = one_line_bytes(record.to_json());
  }
  records.push_back(std::move(record));
  record_bytes_.push_back(bytes);

  std::size_t drop = records.size() > kHistoryRecordCap ? records.size() - kHistoryRecordCap : 0;
  const auto from = record_bytes_.begin() + static_cast<std::ptrdiff_t>(drop);
  // The records that stay and the commas between them; the newest fits on its own.
  std::size_t used =
      std::accumulate(from, record_bytes_.end(), std::size_t{0}) + (records.size() - drop - 1);
  while (used > room) {
    used -= record_bytes_[drop] + 1;
    ++drop;
    ++trim.removed_for_size;
  }
  const auto gone = static_cast<std::ptrdiff_t>(drop);
  records.erase(records.begin(), records.begin() + gone);
  record_bytes_.erase(record_bytes_.begin(), record_bytes_.begin() + gone);
  return trim;
}

std::vector<HistoryRecord> HistoryDocument::remove_matching(
    const std::vector<HistoryRecordKey>& keys) {
  std::vector<HistoryRecord> removed;
  std::vector<HistoryRecord> kept_records;
  for (auto& record : records) {
    const HistoryRecordKey key = HistoryRecordKey::of(record);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      removed.push_back(std::move(record));
    } else {
      kept_records.push_back(std::move(record));
    }
  }
  records = std::move(kept_records);
  // The rest are measured again at the next push: a deletion is rare, a push is not.
  record_bytes_.clear();
  return removed;
}

JsonResult<HistoryDocument> HistoryDocument::from_json(const Json& body, const std::string& path) {
  TW_ASSIGN_OR_RETURN(
      auto rec, support::RecordReader::open(body, path,
                                            {kHistoryDocumentFields, support::UnknownKeys::Keep}));
  HistoryDocument document;
  TW_ASSIGN_OR_RETURN(document.records,
                      rec.or_default("records", read_records, std::vector<HistoryRecord>()));
  document.kept = rec.kept();
  return document;
}

Json HistoryDocument::to_json() const {
  Json records_json = Json::array();
  for (const auto& record : records) records_json.push_back(record.to_json());
  Json object = Json::object();
  object["records"] = std::move(records_json);
  support::append_kept_keys(object, kept);
  return object;
}

}  // namespace tarnwick::core
