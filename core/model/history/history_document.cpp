#include "core/model/history/history_document.hpp"

#include <algorithm>
#include <string_view>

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

}  // namespace

void HistoryDocument::push(HistoryRecord record) {
  records.push_back(std::move(record));
  if (records.size() > kHistoryRecordCap) {
    auto excess = static_cast<std::ptrdiff_t>(records.size() - kHistoryRecordCap);
    records.erase(records.begin(), records.begin() + excess);
  }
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
