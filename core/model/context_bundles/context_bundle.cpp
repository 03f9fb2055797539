/*
 * Holds an ordered list of captures and checks each edit before making it. Building from a list
 * and reading from JSON both pass through `append_many`, so repeated ids are caught in one place,
 * while `try_from_items` adds the refusal of an empty list. The edits finish their checks before
 * they touch `items_`, which is how a refused edit leaves no trace. Errors carry 0-based indexes,
 * whereas the positions answered by the availability methods are 1-based.
 */
#include "core/model/context_bundles/context_bundle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "support/counter.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

// Keys outside these lists are ignored on reading and have no place in the structs, so they are
// gone when the bundle is written again.
constexpr std::string_view kItemFields[] = {"captureId", "availability"};
constexpr std::string_view kBundleFields[] = {"items"};

ContextBundleEditError edit_error(ContextBundleEditError::Kind kind) {
  ContextBundleEditError error;
  error.kind = kind;
  return error;
}

ContextBundleEditError duplicate(const std::string& capture_id) {
  return ContextBundleEditError{ContextBundleEditError::Kind::DuplicateCapture, capture_id, 0, 0};
}

ContextBundleEditError out_of_range(std::size_t index, std::size_t count) {
  return ContextBundleEditError{ContextBundleEditError::Kind::IndexOutOfRange, "", index, count};
}

bool is_available(const ContextBundleItem& item) {
  return item.availability == ContextBundleAvailability::Available;
}

std::uint32_t ordinal_at(std::size_t index) {
  // The cast saturates, so a position too large for 32 bits becomes 4294967295 and does not wrap
  // round to a small, believable one.
  return support::saturating_cast<std::uint32_t>(index + 1);
}

}  // namespace

ContextBundleItem ContextBundleItem::available(std::string capture_id) {
  return ContextBundleItem{std::move(capture_id), ContextBundleAvailability::Available};
}

support::Json ContextBundleItem::to_json() const {
  support::Json json = support::Json::object();
  json["captureId"] = capture_id;
  json["availability"] = core::to_json(availability);
  return json;
}

support::JsonResult<ContextBundleItem> ContextBundleItem::from_json(const support::Json& value,
                                                                    const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record, support::RecordReader::open(
                                       value, path, {kItemFields, support::UnknownKeys::Ignore}));
  ContextBundleItem item;
  TW_ASSIGN_OR_RETURN(item.capture_id, record.required("captureId", support::read_string));
  TW_ASSIGN_OR_RETURN(item.availability,
                      record.required("availability", read_context_bundle_availability));
  return item;
}

std::string ContextBundleEditError::text() const {
  switch (kind) {
    case Kind::Empty:
      return "a context bundle cannot be empty";
    case Kind::DuplicateCapture:
      return fmt::format("capture {} is already in the context bundle", capture_id);
    case Kind::NoAvailableItem:
      return "a context bundle must retain one available item";
    case Kind::IndexOutOfRange:
      return fmt::format("bundle index {} is outside its {} items", index, count);
    case Kind::AlreadyInPosition:
      return fmt::format("bundle item {} is already in that position", index);
  }
  // Reached only if `kind` holds a value that is none of the enumerators; a new enumerator needs
  // its own case above or its text will be empty.
  return {};
}

support::Result<ContextBundle, ContextBundleEditError> ContextBundle::try_from_items(
    std::vector<ContextBundleItem> items) {
  // This check has to be here because `append_many` accepts an empty list and would let an empty
  // bundle through.
  if (items.empty()) {
    return support::unexpected(edit_error(ContextBundleEditError::Kind::Empty));
  }
  ContextBundle bundle{std::vector<ContextBundleItem>()};
  TW_RETURN_IF_ERROR(bundle.append_many(std::move(items)));
  return bundle;
}

support::Result<void, ContextBundleEditError> ContextBundle::append_many(
    std::vector<ContextBundleItem> items) {
  // The set holds views into the strings of `items_` and `items`, not copies. They stay valid
  // because neither vector changes until the checking loop is done.
  std::unordered_set<std::string_view> seen;
  for (const auto& item : items_) seen.insert(item.capture_id);
  for (const auto& item : items) {
    // The insertion fails both for an id already in the bundle and for one repeated within the new
    // items. Adding d, b to a bundle of a, b passes d and stops at b, with nothing appended yet.
    if (!seen.insert(item.capture_id).second)
      return support::unexpected(duplicate(item.capture_id));
  }
  // Moving the strings and growing `items_` may invalidate the views in `seen`, so the set must
  // not be consulted from here on.
  for (auto& item : items) items_.push_back(std::move(item));
  return {};
}

support::Result<void, ContextBundleEditError> ContextBundle::move_to(std::size_t from,
                                                                     std::size_t to) {
  // Range comes before equality: moving 7 to 7 in a bundle of three reports an index out of range,
  // not an item already in position.
  if (from >= items_.size()) return support::unexpected(out_of_range(from, items_.size()));
  if (to >= items_.size()) return support::unexpected(out_of_range(to, items_.size()));
  if (from == to) {
    return support::unexpected(
        ContextBundleEditError{ContextBundleEditError::Kind::AlreadyInPosition, "", from, 0});
  }
  ContextBundleItem item = std::move(items_[from]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(from));
  // `to` counts in the list without the moved item. Moving 0 to 2 in a, b, c leaves b, c after the
  // erase, and inserting at 2, now the end, gives b, c, a. The earlier check keeps `to` at or
  // below the shortened size.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
  return {};
}

support::Result<void, ContextBundleEditError> ContextBundle::remove_at(std::size_t index) {
  if (index >= items_.size()) return support::unexpected(out_of_range(index, items_.size()));
  // Tested before availability, so removing the sole item is reported as Empty whatever its state.
  if (items_.size() == 1) {
    return support::unexpected(edit_error(ContextBundleEditError::Kind::Empty));
  }
  auto available = std::count_if(items_.begin(), items_.end(), is_available);
  // Only the removal of an available item can break this rule. An unavailable one may go even when
  // the bundle has no available item at all.
  if (is_available(items_[index]) && available == 1) {
    return support::unexpected(edit_error(ContextBundleEditError::Kind::NoAvailableItem));
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return {};
}

std::optional<std::uint32_t> ContextBundle::set_availability(
    std::string_view capture_id, ContextBundleAvailability availability) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Ids are unique within a bundle, so the first match is the only one. Availability is set
    // without counting the available items, so a bundle may end up with none.
    if (items_[i].capture_id == capture_id) {
      items_[i].availability = availability;
      return ordinal_at(i);
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ContextBundle::first_unavailable_ordinal() const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!is_available(items_[i])) return ordinal_at(i);
  }
  return std::nullopt;
}

const std::string& ContextBundle::representative_capture_id() const {
  auto it = std::find_if(items_.begin(), items_.end(), is_available);
  // `front()` relies on the bundle never being empty, which `try_from_items` and `remove_at`
  // uphold. The reference points into `items_`, so a caller must copy the id if it is to outlive
  // an edit.
  return it != items_.end() ? it->capture_id : items_.front().capture_id;
}

std::vector<std::string> ContextBundle::capture_ids() const {
  std::vector<std::string> ids;
  ids.reserve(items_.size());
  for (const auto& item : items_) ids.push_back(item.capture_id);
  return ids;
}

support::Json ContextBundle::to_json() const {
  support::Json items = support::Json::array();
  for (const auto& item : items_) items.push_back(item.to_json());
  support::Json json = support::Json::object();
  json["items"] = std::move(items);
  return json;
}

support::JsonResult<ContextBundle> ContextBundle::from_json(const support::Json& value,
                                                            const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record, support::RecordReader::open(
                                       value, path, {kBundleFields, support::UnknownKeys::Ignore}));
  const support::Json* items_value = record.find("items");
  std::string items_path = record.path_of("items");
  if (items_value == nullptr) {
    // A missing key is reported at the path of the enclosing object, a value of the wrong type at
    // the path of "items" itself.
    return support::unexpected(support::JsonError{"missing field `items`", path});
  }
  if (!items_value->is_array()) {
    return support::unexpected(support::invalid_type(*items_value, "a sequence", items_path));
  }
  std::vector<ContextBundleItem> items;
  for (std::size_t i = 0; i < items_value->size(); ++i) {
    TW_ASSIGN_OR_RETURN(auto item, ContextBundleItem::from_json(
                                       (*items_value)[i], support::json_path_index(items_path, i)));
    items.push_back(std::move(item));
  }
  // Going through the same factory holds JSON input to the same rules; a refusal becomes a JSON
  // error with the user-facing text, located at "items".
  auto bundle = try_from_items(std::move(items));
  if (!bundle) return support::unexpected(support::JsonError{bundle.error().text(), items_path});
  return std::move(bundle).value();
}

support::Json to_json(ContextBundleAvailability availability) {
  // The enumerator's value is the index into the name table, so both must keep the same order:
  // UnknownCapture is 1 and picks "unknownCapture". The reader below relies on this in the other
  // direction.
  return std::string(kContextBundleAvailabilityNames[static_cast<std::size_t>(availability)]);
}

support::JsonResult<ContextBundleAvailability> read_context_bundle_availability(
    const support::Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::size_t index,
                      support::read_enum(value, path, kContextBundleAvailabilityNames));
  return static_cast<ContextBundleAvailability>(index);
}

}  // namespace tarnwick::core
