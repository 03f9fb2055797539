#pragma once
// The two answers the Recent Drops page receives about a history deletion: the plan it
// shows before deleting, and the outcome of the deletion. Both are written as compact
// JSON with their keys in a fixed order; every count is written as an unsigned 32-bit
// number, a larger count as 4294967295.

#include <cstdint>
#include <optional>
#include <string>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct HistoryDeletionPreview {
  std::uint64_t records = 0;          // history records the deletion removes
  std::uint64_t missing_records = 0;  // requested keys that match no record
  std::uint64_t images = 0;           // capture images the deletion removes
  std::uint64_t bytes = 0;            // their total size
  std::optional<std::string> oldest_created_at;
  std::optional<std::string> newest_created_at;
  std::uint64_t shared_kept = 0;     // images still used by records that stay
  std::uint64_t protected_kept = 0;  // images in use by the Drop in flight or exported
  std::string root;                  // the capture folder; empty when the store is not open

  support::Json to_json() const;
  bool operator==(const HistoryDeletionPreview&) const = default;
};

struct HistoryDeletionResult {
  std::uint64_t records_deleted = 0;
  std::uint64_t images_deleted = 0;  // removed, plus those whose file was already gone
  std::uint64_t images_failed = 0;
  std::uint64_t images_skipped = 0;  // planned but not tried because the deletion stopped
  bool history_saved = true;         // false only when writing the shortened history failed
  bool index_save_failed = false;
  bool store_reachable = true;

  support::Json to_json() const;
  bool operator==(const HistoryDeletionResult&) const = default;
};

}  // namespace tarnwick::core
