#pragma once
// The answers of a history deletion request: started, with the ticket the storage worker
// answers on, or refused with fixed texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/actor/requests/capture_deletion.hpp"

namespace tarnwick::core {

struct HistoryDeletionStarted {
  DeletionReceiver outcome;
  std::uint64_t removed_records = 0;
  std::uint64_t missing_records = 0;
  std::uint64_t shared_kept = 0;
};

// What happened, then what to do.
struct HistoryDeletionRefusal {
  std::string message;
  std::string user_action;

  bool operator==(const HistoryDeletionRefusal&) const = default;

  static HistoryDeletionRefusal retention_out_of_range();
  static HistoryDeletionRefusal retention_changed();
  static HistoryDeletionRefusal drop_in_flight();
  static HistoryDeletionRefusal nothing_chosen();
  static HistoryDeletionRefusal could_not_start();
  // The run does not use its data folder, for `refusal` (may be empty).
  static HistoryDeletionRefusal retention_without_data_folder(std::string_view refusal);
  static HistoryDeletionRefusal deletion_without_data_folder(std::string_view refusal);
};

using HistoryDeletionReply = std::variant<HistoryDeletionStarted, HistoryDeletionRefusal>;

}  // namespace tarnwick::core
