/*
 * Reads and writes the library of prompt templates with its shortcut slots, finds a template's
 * body and proposes ids for new templates. Reading goes from the library down to its lists and
 * their items, passing a path along so that an error can point at the value that caused it.
 * Library members may be missing and then keep their defaults, whereas the fields of an entry or
 * binding are required. Bindings are not matched against the templates while reading; an id
 * without a template shows up as an error from body_for.
 */
#include "core/model/prompts/prompt_library.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/model/prompts/prompt_library_record.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

using support::Json;
using support::JsonResult;

// The largest 32-bit value, 4294967295. fresh_id never hands it out, which leaves room to add one
// to any id it does hand out.
constexpr std::uint32_t kLastId = std::numeric_limits<std::uint32_t>::max();

constexpr std::string_view kLibraryFields[] = {"templates", "slots", "nextId"};
constexpr std::string_view kEntryFields[] = {"id", "name", "body"};
constexpr std::string_view kBindingFields[] = {"slot", "template"};

JsonResult<PromptTemplateEntry> read_entry(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec, prompt_library::open_record(value, path, kEntryFields,
                                                            "struct PromptTemplateEntry"));
  PromptTemplateEntry entry;
  TW_ASSIGN_OR_RETURN(entry.id, rec.required("id", read_prompt_template_id));
  TW_ASSIGN_OR_RETURN(entry.name, rec.required("name", support::read_string));
  TW_ASSIGN_OR_RETURN(entry.body, rec.required("body", support::read_string));
  return entry;
}

JsonResult<TemplateSlotBinding> read_binding(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto rec, prompt_library::open_record(value, path, kBindingFields,
                                                            "struct TemplateSlotBinding"));
  TemplateSlotBinding binding;
  TW_ASSIGN_OR_RETURN(binding.slot, rec.required("slot", read_template_slot));
  TW_ASSIGN_OR_RETURN(binding.template_id, rec.required("template", read_prompt_template_id));
  return binding;
}

// Reads a JSON array item by item with the given reader. The first item that fails ends the
// reading with its error, so a caller gets the full list or none of it; an empty array gives an
// empty list.
template <typename T, typename Reader>
JsonResult<std::vector<T>> read_list(const Json& value, const std::string& path, Reader read) {
  if (!value.is_array())
    return support::unexpected(support::invalid_type(value, "a sequence", path));
  std::vector<T> list;
  list.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    TW_ASSIGN_OR_RETURN(T item, read(value[i], support::json_path_index(path, i)));
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

JsonResult<PromptTemplateId> read_prompt_template_id(const Json& value, const std::string& path) {
  // The whole 32-bit range is accepted, including kLastId, so fresh_id has to cope with that value
  // in loaded data.
  TW_ASSIGN_OR_RETURN(std::uint32_t id, support::read_unsigned<std::uint32_t>(value, path));
  return PromptTemplateId{id};
}

JsonResult<std::uint8_t> read_template_slot(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::uint8_t slot, support::read_unsigned<std::uint8_t>(value, path));
  // The 8-bit read still lets through 0 and 10 to 255; this narrows the range to the slots 1 to 9.
  if (slot < 1 || slot > 9) {
    return support::unexpected(
        support::JsonError{fmt::format("session shortcut slot {} is not 1 to 9", slot), path});
  }
  return slot;
}

// Searches in list order, so the first entry wins if an id occurs twice. The returned view points
// into that entry's body and must not be used after the entry is changed or removed.
support::Result<std::string_view, CoreError> PromptLibrary::body_for(PromptTemplateId id) const {
  for (const auto& entry : templates) {
    if (entry.id == id) return std::string_view(entry.body);
  }
  return support::unexpected(prompt_library::template_missing());
}

// Proposes an id above those in use, or nothing when the range is used up. It does not advance
// next_id, so two calls without a change in between give the same id.
std::optional<PromptTemplateId> PromptLibrary::fresh_id() const {
  // Handled apart because max_element on an empty list returns the end iterator, which must not be
  // dereferenced.
  if (templates.empty()) {
    if (next_id.value == kLastId) return std::nullopt;
    return next_id;
  }
  auto largest = std::max_element(
      templates.begin(), templates.end(),
      [](const PromptTemplateEntry& a, const PromptTemplateEntry& b) { return a.id < b.id; });
  // Tested before the addition below, since 4294967295 + 1 would wrap to 0.
  if (largest->id.value == kLastId) return std::nullopt;
  // With next_id 3 and largest id 7 this gives 8; with next_id 12 it gives 12, so a counter that
  // is ahead is respected and a lagging one cannot cause a clash.
  std::uint32_t id = std::max(next_id.value, largest->id.value + 1);
  // Reached with kLastId when next_id holds it or the largest id is 4294967294.
  if (id == kLastId) return std::nullopt;
  return PromptTemplateId{id};
}

// The keys must match the field lists used for reading, or a saved library would not load back.
Json PromptLibrary::to_json() const {
  Json list = Json::array();
  for (const auto& entry : templates) {
    Json item = Json::object();
    item["id"] = entry.id.value;
    item["name"] = entry.name;
    item["body"] = entry.body;
    list.push_back(std::move(item));
  }
  Json bindings = Json::array();
  for (const auto& binding : slots) {
    Json item = Json::object();
    item["slot"] = binding.slot;
    item["template"] = binding.template_id.value;
    bindings.push_back(std::move(item));
  }
  Json json = Json::object();
  json["templates"] = std::move(list);
  json["slots"] = std::move(bindings);
  json["nextId"] = next_id.value;
  return json;
}

JsonResult<PromptLibrary> PromptLibrary::from_json(const Json& value, const std::string& path) {
  if (!value.is_object() && !value.is_array()) {
    return support::unexpected(support::invalid_type(value, "struct PromptLibrary", path));
  }
  // An array may leave out trailing values, which then take their defaults.
  TW_ASSIGN_OR_RETURN(auto rec,
                      support::RecordReader::open(value, path,
                                                  {kLibraryFields, support::UnknownKeys::Ignore,
                                                   /*by_position=*/true}));
  PromptLibrary library;
  // A missing member is skipped, leaving the default, but one that is present and malformed fails
  // the whole library.
  if (const Json* member = rec.find("templates")) {
    TW_ASSIGN_OR_RETURN(library.templates, read_list<PromptTemplateEntry>(
                                               *member, rec.path_of("templates"), read_entry));
  }
  if (const Json* member = rec.find("slots")) {
    TW_ASSIGN_OR_RETURN(
        library.slots, read_list<TemplateSlotBinding>(*member, rec.path_of("slots"), read_binding));
  }
  if (const Json* member = rec.find("nextId")) {
    TW_ASSIGN_OR_RETURN(library.next_id, read_prompt_template_id(*member, rec.path_of("nextId")));
  }
  return library;
}

namespace prompt_library {

CoreError template_missing() {
  return refused("Nothing was sent: the template you chose with a ⌃ shortcut was deleted.",
                 "Press another ⌃ shortcut, or press Enter again to use the default template.");
}

}  // namespace prompt_library

}  // namespace tarnwick::core
