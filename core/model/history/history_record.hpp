#pragma once
// One settled Drop in the drop history, in the form "history.json" stores it.
//
// Written keys, in this order: "dropId" (null when absent), "captureIds", "target" (null
// when absent), "legacyTarget" (only when present), "legacyCaptureNames" (only when not
// empty), "at", "action" (null when absent), "result", "attempts", "prompt" (only when
// present), then the keys this program does not know, in byte order of the key.

#include <optional>
#include <string>
#include <vector>

#include "core/model/history/history_enumerations.hpp"
#include "core/model/history/history_target.hpp"
#include "support/json.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {

// How a record written by an earlier version named its target: free text only.
struct LegacyTarget {
  std::string display_text;

  // Reads {"displayText"} (other keys are ignored) or the one-element array [displayText].
  static support::JsonResult<LegacyTarget> from_json(const support::Json& value,
                                                     const std::string& path);
  support::Json to_json() const;

  bool operator==(const LegacyTarget&) const = default;
};

struct HistoryRecord {
  std::optional<std::string> drop_id;    // "drop-" and a number; none in converted old records
  std::vector<std::string> capture_ids;  // the Drop's capture ids in bundle order
  std::optional<HistoryTarget> target;
  std::optional<LegacyTarget> legacy_target;
  std::vector<std::string> legacy_capture_names;  // old image names not matched to a capture
  std::string at;  // when the Drop finished; kept as read, never parsed
  std::optional<HistoryAction> action;
  HistoryResult result = HistoryResult::Known::Unknown;
  std::vector<HistoryAttemptOutcome> attempts;  // in the order they happened
  std::optional<std::string> prompt;            // the user's note, when settings kept it
  support::KeptKeys kept;                       // keys this program does not know

  // Any rule broken anywhere in the record fails the read; nothing is repaired.
  static support::JsonResult<HistoryRecord> from_json(const support::Json& value,
                                                      const std::string& path);
  support::Json to_json() const;

  bool operator==(const HistoryRecord&) const = default;
};

}  // namespace tarnwick::core
