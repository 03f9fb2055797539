/*
 * Turns the results of an import into JSON and back, and picks the accepted inputs out as bundle
 * items. Reading walks down from the feedback to its items, and from an item to its label and
 * outcome, passing on a longer path so that an error names the spot it came from. The first
 * failure ends the whole read, so a caller gets either a complete value or one error.
 */
#include "core/model/context_bundles/context_input.hpp"

#include "support/json_read.hpp"
#include "support/text.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kAcceptedFields[] = {"captureId"};
constexpr std::string_view kRejectedFields[] = {"reason"};
constexpr std::string_view kInputItemFields[] = {"ordinal", "displayLabel", "outcome"};
constexpr std::string_view kFeedbackFields[] = {"source", "items"};
// Used by position in ContextInputOutcome::from_json: entry 0 leads to the accepted reader, entry
// 1 to the rejected one. to_json spells the two words itself, so a renamed tag must change there
// too.
constexpr std::string_view kOutcomeNames[] = {"accepted", "rejected"};

// The names table must keep the order of the enumerators, because writing uses the enumerator's
// number as the index: StorageFull is 9, and entry 9 is "storageFull".
support::JsonResult<ContextInputRejection> read_rejection(const support::Json& value,
                                                          const std::string& path) {
  return support::read_enum_as<ContextInputRejection>(value, path, kContextInputRejectionNames);
}

support::JsonResult<ContextInputSource> read_source(const support::Json& value,
                                                    const std::string& path) {
  return support::read_enum_as<ContextInputSource>(value, path, kContextInputSourceNames);
}

support::JsonResult<ContextInputOutcome::Accepted> read_accepted(const support::Json& value,
                                                                 const std::string& path) {
  TW_ASSIGN_OR_RETURN(
      auto record,
      support::RecordReader::open(value, path, {kAcceptedFields, support::UnknownKeys::Ignore}));
  TW_ASSIGN_OR_RETURN(std::string capture_id, record.required("captureId", support::read_string));
  return ContextInputOutcome::Accepted{std::move(capture_id)};
}

support::JsonResult<ContextInputOutcome::Rejected> read_rejected(const support::Json& value,
                                                                 const std::string& path) {
  TW_ASSIGN_OR_RETURN(
      auto record,
      support::RecordReader::open(value, path, {kRejectedFields, support::UnknownKeys::Ignore}));
  TW_ASSIGN_OR_RETURN(auto reason, record.required("reason", read_rejection));
  return ContextInputOutcome::Rejected{reason};
}

}  // namespace

support::Result<ContextInputDisplayLabel, ContextInputDisplayLabel::Refusal>
ContextInputDisplayLabel::try_new(std::string text) {
  // Trimming only decides whether anything is left; the label keeps its surrounding spaces.
  if (support::trim_white_space(text).empty()) return support::unexpected(Refusal::Blank);
  // Only the whole text is compared, so "..." and " . " are accepted.
  if (text == "." || text == "..") return support::unexpected(Refusal::PathLike);
  // The explicit length of 4 keeps the NUL in the set. A view built from the bare literal would
  // end before it, and a text holding a NUL would pass.
  if (text.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) {
    return support::unexpected(Refusal::PathLike);
  }
  return ContextInputDisplayLabel(std::move(text));
}

support::Json ContextInputDisplayLabel::to_json() const { return text_; }

support::JsonResult<ContextInputDisplayLabel> ContextInputDisplayLabel::from_json(
    const support::Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::string text, support::read_string(value, path));
  // The constructor is private, so text from JSON meets the same rules as text from code; the
  // refusal is then turned into a message with the label's path.
  auto label = try_new(std::move(text));
  if (!label) {
    return support::unexpected(support::JsonError{
        label.error() == Refusal::Blank ? "invalid value: a display label cannot be blank"
                                        : "invalid value: a display label cannot look like a path",
        path});
  }
  return std::move(label).value();
}

support::Json ContextInputOutcome::to_json() const {
  support::Json json = support::Json::object();
  if (const auto* accepted = std::get_if<Accepted>(&value)) {
    json["accepted"] = support::Json::object({{"captureId", accepted->capture_id}});
  } else {
    // Relies on the variant having just two alternatives. With a third one, std::get would throw
    // here.
    auto reason = std::get<Rejected>(value).reason;
    json["rejected"] = support::Json::object(
        {{"reason", std::string(kContextInputRejectionNames[static_cast<std::size_t>(reason)])}});
  }
  return json;
}

support::JsonResult<ContextInputOutcome> ContextInputOutcome::from_json(const support::Json& value,
                                                                        const std::string& path) {
  // Checked before the size, because an array of one element also has size 1 but no key to read.
  if (!value.is_object()) {
    return support::unexpected(support::invalid_type(value, "enum ContextInputOutcome", path));
  }
  // Refuses an empty object, where begin() would have no member to give, and one holding both
  // tags, where the outcome would be ambiguous.
  if (value.size() != 1) {
    return support::unexpected(
        support::JsonError{"invalid value: map, expected a map with a single key", path});
  }
  auto member = value.begin();
  const std::string& name = member.key();
  const support::Json& payload = member.value();
  // Errors inside the payload are reported below the tag, while an unknown tag is reported at the
  // outcome's own path.
  std::string payload_path = support::json_path_key(path, name);
  if (name == kOutcomeNames[0]) {
    TW_ASSIGN_OR_RETURN(auto accepted, read_accepted(payload, payload_path));
    return ContextInputOutcome{accepted};
  }
  if (name == kOutcomeNames[1]) {
    TW_ASSIGN_OR_RETURN(auto rejected, read_rejected(payload, payload_path));
    return ContextInputOutcome{rejected};
  }
  return support::unexpected(support::JsonError{
      "unknown variant `" + name + "`, expected `accepted` or `rejected`", path});
}

support::Json ContextInputFeedbackItem::to_json() const {
  support::Json json = support::Json::object();
  json["ordinal"] = ordinal;
  json["displayLabel"] = display_label ? display_label->to_json() : support::Json(nullptr);
  json["outcome"] = outcome.to_json();
  return json;
}

support::JsonResult<ContextInputFeedbackItem> ContextInputFeedbackItem::from_json(
    const support::Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(
      auto record,
      support::RecordReader::open(value, path, {kInputItemFields, support::UnknownKeys::Ignore}));
  ContextInputFeedbackItem item;
  TW_ASSIGN_OR_RETURN(item.ordinal,
                      record.required("ordinal", support::read_unsigned<std::uint32_t>));
  // A null label leaves the field empty, but a label that try_new refuses, such as "a/b", fails
  // the whole item.
  TW_ASSIGN_OR_RETURN(item.display_label,
                      record.optional("displayLabel", ContextInputDisplayLabel::from_json));
  TW_ASSIGN_OR_RETURN(item.outcome, record.required("outcome", ContextInputOutcome::from_json));
  return item;
}

// Rejected inputs leave no gap, so a position in the result is not an ordinal: with inputs 1 and 3
// accepted and 2 rejected, input 3 is at index 1.
std::vector<ContextBundleItem> ContextInputFeedback::accepted_items() const {
  std::vector<ContextBundleItem> accepted;
  for (const auto& item : items) {
    if (const auto* stored = std::get_if<ContextInputOutcome::Accepted>(&item.outcome.value)) {
      accepted.push_back(ContextBundleItem::available(stored->capture_id));
    }
  }
  return accepted;
}

support::Json ContextInputFeedback::to_json() const {
  support::Json list = support::Json::array();
  for (const auto& item : items) list.push_back(item.to_json());
  support::Json json = support::Json::object();
  json["source"] = std::string(kContextInputSourceNames[static_cast<std::size_t>(source)]);
  json["items"] = std::move(list);
  return json;
}

support::JsonResult<ContextInputFeedback> ContextInputFeedback::from_json(
    const support::Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(
      auto record,
      support::RecordReader::open(value, path, {kFeedbackFields, support::UnknownKeys::Ignore}));
  ContextInputFeedback feedback;
  TW_ASSIGN_OR_RETURN(feedback.source, record.required("source", read_source));
  // A missing list is reported at the path of the feedback object, a value of the wrong type at
  // the path of "items" itself.
  const support::Json* items = record.find("items");
  if (items == nullptr)
    return support::unexpected(support::JsonError{"missing field `items`", path});
  std::string items_path = record.path_of("items");
  if (!items->is_array()) {
    return support::unexpected(support::invalid_type(*items, "a sequence", items_path));
  }
  // An empty array is valid and gives a feedback without items. One bad item discards those
  // already read.
  for (std::size_t i = 0; i < items->size(); ++i) {
    TW_ASSIGN_OR_RETURN(auto item, ContextInputFeedbackItem::from_json(
                                       (*items)[i], support::json_path_index(items_path, i)));
    feedback.items.push_back(std::move(item));
  }
  return feedback;
}

}  // namespace tarnwick::core
