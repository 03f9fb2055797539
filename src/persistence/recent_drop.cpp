/*
 * Turns a stored history record and the current state of its captures into one page row, then into
 * JSON. RecentDrop::project copies the record's fields, folds open-ended names into a closed set
 * and asks RecentDropResend::judge whether the same images can be sent again. The row owns copies
 * of everything, so it does not depend on the record afterwards.
 */
#include "src/persistence/recent_drop.hpp"

#include <utility>

#include "support/json.hpp"

namespace tarnwick::persistence {

namespace {

using core::ContextBundleAvailability;

template <typename Value>
support::Json or_null(const std::optional<Value>& value) {
  // Both branches build a Json explicitly because the conditional operator needs a common type.
  return value ? support::Json(*value) : support::Json(nullptr);
}

template <typename OpenEnum>
std::string closed_name(const OpenEnum& value) {
  // A name that is not known is replaced in the row only; the record keeps its own text.
  return value.known() ? std::string(value.text()) : std::string("unknown");
}

support::Json strings(const std::vector<std::string>& values) {
  support::Json list = support::Json::array();
  for (const auto& value : values) list.push_back(value);
  return list;
}

// {"transport", "display"}, both as the history record writes them.
support::Json target_json(const RecentDropTarget& target) {
  support::Json json = support::Json::object();
  json["transport"] = core::to_json(target.transport);
  json["display"] = target.display.to_json();
  return json;
}

}  // namespace

RecentDropResend RecentDropResend::judge(const std::vector<std::string>& capture_ids,
                                         bool has_legacy_names,
                                         const std::vector<core::ContextBundleItem>& items) {
  if (capture_ids.empty() || has_legacy_names) return {Kind::Legacy};
  // Equal sizes are needed before the loop below may index both lists with the same position.
  if (items.size() != capture_ids.size()) return {Kind::ImagesUnavailable};
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Compared by position: ids a, b with items b, a are refused although the same captures are
    // present.
    if (items[i].capture_id != capture_ids[i]) return {Kind::ImagesUnavailable};
  }
  // Only the refusal matters here and the bundle is discarded; a repeated id, which passes the
  // position check, is caught by this call.
  if (!core::ContextBundle::try_from_items(items)) return {Kind::ImagesUnavailable};
  bool unreachable = false;
  for (const auto& item : items) {
    if (item.availability == ContextBundleAvailability::Unreachable) {
      // Remembered instead of returned, because a later item may be gone for good: unreachable
      // followed by unknown must give ImagesUnavailable.
      unreachable = true;
    } else if (item.availability != ContextBundleAvailability::Available) {
      return {Kind::ImagesUnavailable};
    }
  }
  return {unreachable ? Kind::ImagesUnreachable : Kind::Ready};
}

std::string_view RecentDropResend::name() const {
  switch (kind) {
    case Kind::Ready:
      return "ready";
    case Kind::Legacy:
      return "legacy";
    case Kind::ImagesUnreachable:
      return "imagesUnreachable";
    case Kind::ImagesUnavailable:
      break;
  }
  // Shared by ImagesUnavailable and by any value outside the enum, so every path returns a name.
  return "imagesUnavailable";
}

RecentDrop RecentDrop::project(const core::HistoryRecord& record,
                               std::vector<core::ContextBundleItem> items) {
  RecentDrop row;
  row.resend =
      RecentDropResend::judge(record.capture_ids, !record.legacy_capture_names.empty(), items);
  row.key = core::HistoryRecordKey::of(record);
  row.drop_id = record.drop_id;
  row.at = record.at;
  row.result = closed_name(record.result);
  if (record.target) {
    // Of the descriptor only the transport is kept; the target's id, generation and physical
    // details do not reach the row.
    row.target = RecentDropTarget{record.target->descriptor.key.transport, record.target->display};
  }
  if (record.legacy_target) row.legacy_target_text = record.legacy_target->display_text;
  row.capture_ids = record.capture_ids;
  row.legacy_capture_names = record.legacy_capture_names;
  row.items = std::move(items);
  for (const auto& attempt : record.attempts) row.attempts.push_back(closed_name(attempt));
  row.prompt = record.prompt;
  // The draft can stay empty even when there is a prompt, as with one made only of spaces.
  if (record.prompt) row.template_draft = core::draft_from_note(*record.prompt);
  return row;
}

support::Json RecentDrop::to_json() const {
  support::Json json = support::Json::object();
  // Keys appear in the written text in the order they are assigned here, so moving a line changes
  // the output.
  json["key"] = key.to_json();
  json["dropId"] = or_null(drop_id);
  json["at"] = at;
  json["result"] = result;
  json["target"] = target ? target_json(*target) : support::Json(nullptr);
  json["legacyTargetText"] = or_null(legacy_target_text);
  json["captureIds"] = strings(capture_ids);
  json["legacyCaptureNames"] = strings(legacy_capture_names);
  support::Json item_list = support::Json::array();
  for (const auto& item : items) item_list.push_back(item.to_json());
  json["items"] = std::move(item_list);
  json["attempts"] = strings(attempts);
  json["prompt"] = or_null(prompt);
  json["templateDraft"] = template_draft ? template_draft->to_json() : support::Json(nullptr);
  json["resend"] = std::string(resend.name());
  return json;
}

}  // namespace tarnwick::persistence
