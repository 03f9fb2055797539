#pragma once
// What the Recent Drops page asks to delete, both when it asks for a plan and when it
// asks for the deletion itself: chosen records, the whole history, or the images older
// than a shorter screenshot retention.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/model/history/history_record_key.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct HistoryDeletionRequest {
  // The records whose key equals one of `keys`, and the images no remaining record uses.
  struct Records {
    std::vector<HistoryRecordKey> keys;
    bool operator==(const Records&) const = default;
  };
  // Every record, and every image the capture store may delete.
  struct All {
    bool operator==(const All&) const = default;
  };
  // A new screenshot retention of `days`; `from` is the retention the page showed when
  // the user chose. The core judges both; here they are only kept to 0 to 65535.
  struct Retention {
    std::uint16_t days = 0;
    std::uint16_t from = 0;
    bool operator==(const Retention&) const = default;
  };

  std::variant<Records, All, Retention> selection;

  // Reads an object tagged by "kind" ("records", "all" or "retention"), the tag anywhere
  // among the keys; the kind's other keys are required and any other key is ignored.
  static support::JsonResult<HistoryDeletionRequest> from_json(const support::Json& value,
                                                               const std::string& path = "$");

  bool operator==(const HistoryDeletionRequest&) const = default;
};

}  // namespace tarnwick::core
