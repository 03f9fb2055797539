#pragma once
// What came of importing images from files or the clipboard into a Drop: one result per
// input, accepted with the capture stored for it or rejected with the reason.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/context_bundles/context_bundle.hpp"
#include "support/json_fwd.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

enum class ContextInputSource { FileDrop, Clipboard };

inline constexpr std::array<std::string_view, 2> kContextInputSourceNames = {"fileDrop",
                                                                             "clipboard"};

enum class ContextInputRejection {
  UnsupportedType,
  EmptyData,
  UnreadableInput,
  EncodedSizeExceeded,
  DimensionLimitExceeded,
  DecodedSizeExceeded,
  CorruptOrTruncated,
  BatchLimitExceeded,
  StorageFailed,
  // The disk (or the user's quota) had no room for the copy.
  StorageFull,
  // The list of captures is as large as Tarnwick reads back: no capture is added to it.
  CaptureListFull,
};

inline constexpr std::array<std::string_view, 11> kContextInputRejectionNames = {
    "unsupportedType",        "emptyData",           "unreadableInput",    "encodedSizeExceeded",
    "dimensionLimitExceeded", "decodedSizeExceeded", "corruptOrTruncated", "batchLimitExceeded",
    "storageFailed",          "storageFull",         "captureListFull"};

// A name for an imported input that is not a path. The text is kept exactly as given.
class ContextInputDisplayLabel {
 public:
  enum class Refusal { Blank, PathLike };

  // Refuses blank text, "." and "..", and any text holding "/", "\", ":" or NUL.
  static support::Result<ContextInputDisplayLabel, Refusal> try_new(std::string text);

  const std::string& text() const { return text_; }
  bool operator==(const ContextInputDisplayLabel&) const = default;

  // A plain JSON string; reading refuses a text that try_new refuses.
  support::Json to_json() const;
  static support::JsonResult<ContextInputDisplayLabel> from_json(const support::Json& value,
                                                                 const std::string& path = "$");

 private:
  explicit ContextInputDisplayLabel(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

// Written with the variant's name as the single key: {"accepted": {"captureId": ...}}
// or {"rejected": {"reason": ...}}.
struct ContextInputOutcome {
  struct Accepted {
    std::string capture_id;
    bool operator==(const Accepted&) const = default;
  };
  struct Rejected {
    ContextInputRejection reason = ContextInputRejection::UnsupportedType;
    bool operator==(const Rejected&) const = default;
  };

  std::variant<Accepted, Rejected> value;

  bool operator==(const ContextInputOutcome&) const = default;

  support::Json to_json() const;
  static support::JsonResult<ContextInputOutcome> from_json(const support::Json& value,
                                                            const std::string& path = "$");
};

struct ContextInputFeedbackItem {
  std::uint32_t ordinal = 0;  // as the importer numbers its inputs
  std::optional<ContextInputDisplayLabel> display_label;
  ContextInputOutcome outcome;

  bool operator==(const ContextInputFeedbackItem&) const = default;

  // {"ordinal", "displayLabel", "outcome"}; no label is written as null.
  support::Json to_json() const;
  static support::JsonResult<ContextInputFeedbackItem> from_json(const support::Json& value,
                                                                 const std::string& path = "$");
};

struct ContextInputFeedback {
  ContextInputSource source = ContextInputSource::FileDrop;
  std::vector<ContextInputFeedbackItem> items;  // in input order

  bool operator==(const ContextInputFeedback&) const = default;

  // An available bundle item for each accepted input, in order.
  std::vector<ContextBundleItem> accepted_items() const;

  // {"source", "items"}.
  support::Json to_json() const;
  static support::JsonResult<ContextInputFeedback> from_json(const support::Json& value,
                                                             const std::string& path = "$");
};

}  // namespace tarnwick::core
