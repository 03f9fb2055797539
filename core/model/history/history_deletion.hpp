#pragma once
// Which capture images a history deletion frees. A removed record's image may go only
// when no record that stays still uses it; legacy capture names play no part.

#include <cstddef>
#include <string>
#include <vector>

#include "core/model/history/history_record.hpp"

namespace tarnwick::core {

// The capture ids of the removed records that no kept record uses, each once, in order
// of first appearance.
std::vector<std::string> orphaned_capture_ids(const std::vector<HistoryRecord>& removed,
                                              const std::vector<HistoryRecord>& kept);

// How many distinct capture ids of the removed records a kept record still uses.
std::size_t shared_capture_count(const std::vector<HistoryRecord>& removed,
                                 const std::vector<HistoryRecord>& kept);

}  // namespace tarnwick::core
