/*
 * Splits the distinct capture ids of removed records into those a kept record still uses and those
 * none does. Both functions start from the same list, so the orphaned ids and the shared count
 * together add up to it.
 */
#include "core/model/history/history_deletion.hpp"

#include <algorithm>

namespace tarnwick::core {
namespace {

// A linear search, repeated for each id and record, so the cost grows with the product of both
// lists.
bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool used_by_any(const std::vector<HistoryRecord>& records, const std::string& id) {
  return std::any_of(records.begin(), records.end(),
                     [&](const HistoryRecord& record) { return contains(record.capture_ids, id); });
}

// The capture ids of `records`, each once, in order of first appearance.
std::vector<std::string> distinct_capture_ids(const std::vector<HistoryRecord>& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) {
    for (const auto& id : record.capture_ids) {
      if (!contains(ids, id)) ids.push_back(id);
    }
  }
  return ids;
}

}  // namespace

std::vector<std::string> orphaned_capture_ids(const std::vector<HistoryRecord>& removed,
                                              const std::vector<HistoryRecord>& kept) {
  std::vector<std::string> ids = distinct_capture_ids(removed);
  // Erasing keeps the order of the rest: cap-3, cap-1, cap-2 with cap-2 still in use leaves cap-3,
  // cap-1.
  std::erase_if(ids, [&](const std::string& id) { return used_by_any(kept, id); });
  return ids;
}

std::size_t shared_capture_count(const std::vector<HistoryRecord>& removed,
                                 const std::vector<HistoryRecord>& kept) {
  std::vector<std::string> ids = distinct_capture_ids(removed);
  return static_cast<std::size_t>(std::count_if(
      ids.begin(), ids.end(), [&](const std::string& id) { return used_by_any(kept, id); }));
}

}  // namespace tarnwick::core
