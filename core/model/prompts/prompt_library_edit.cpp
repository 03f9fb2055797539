/*
 * Reads one library edit from JSON in two steps. The tag is found first, under "kind" in an object
 * or at position 0 in an array, and it picks the variant. The same value is then opened again with
 * that variant's field list, and each field is read by name whichever form was sent. The first
 * failure returns at once with the path where it happened, so no partly filled edit gets out.
 */
#include "core/model/prompts/prompt_library_edit.hpp"

#include <span>
#include <string_view>

#include "core/model/prompts/prompt_library_record.hpp"
#include "support/fatal.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

using support::Json;
using support::JsonResult;

constexpr std::string_view kEditName = "internally tagged enum PromptLibraryEdit";

// The order must match kEditKindNames, because read_edit_kind casts the index it finds there
// straight to this type.
enum class EditKind { Create, Update, Delete, Reorder, AssignSlot, ClearSlot };
constexpr std::string_view kEditKindNames[] = {"create",  "update",     "delete",
                                               "reorder", "assignSlot", "clearSlot"};

// Each variant's keys, led by the tag so that the array form lines up by position.
constexpr std::string_view kCreateFields[] = {"kind", "name", "body"};
// The order of the names is the array format: ["update", 5, "n", "b"] puts the id at position 1.
// Moving a name here changes how arrays are read.
constexpr std::string_view kUpdateFields[] = {"kind", "id", "name", "body"};
constexpr std::string_view kDeleteFields[] = {"kind", "id"};
constexpr std::string_view kReorderFields[] = {"kind", "ids"};
// "replace" may be left out of an object, but an array must still hold four values, as in
// ["assignSlot", 3, 5, null].
constexpr std::string_view kAssignSlotFields[] = {"kind", "slot", "template", "replace"};
constexpr std::string_view kClearSlotFields[] = {"kind", "slot"};

// The type is tested ahead of the name lookup so that a tag such as a map is reported as "expected
// a variant identifier".
JsonResult<EditKind> read_edit_kind(const Json& value, const std::string& path) {
  if (!value.is_string()) {
    return support::unexpected(support::invalid_type(value, "a variant identifier", path));
  }
  TW_ASSIGN_OR_RETURN(std::size_t index, support::read_enum(value, path, kEditKindNames));
  return static_cast<EditKind>(index);
}

JsonResult<std::vector<PromptTemplateId>> read_ids(const Json& value, const std::string& path) {
  if (!value.is_array())
    return support::unexpected(support::invalid_type(value, "a sequence", path));
  std::vector<PromptTemplateId> ids;
  ids.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The index goes into the path, so a bad second id is reported at "$.ids[1]".
    TW_ASSIGN_OR_RETURN(auto id,
                        read_prompt_template_id(value[i], support::json_path_index(path, i)));
    ids.push_back(id);
  }
  return ids;
}

JsonResult<support::RecordReader> open_variant(const Json& value, const std::string& path,
                                               std::span<const std::string_view> fields,
                                               std::string_view expected) {
  // The tag is in the field lists but is not counted in a length error: ["create", "a"] is
  // reported as length 1 where 2 elements were expected.
  return prompt_library::open_record(value, path, fields, expected, /*leading=*/1);
}

}  // namespace

JsonResult<PromptLibraryEdit> PromptLibraryEdit::from_json(const Json& value,
                                                           const std::string& path) {
  // Points into `value`, so the tag is read in place and nothing is copied.
  const Json* tag = nullptr;
  std::string tag_path;
  if (value.is_object()) {
    auto it = value.find("kind");
    if (it == value.end())
      return support::unexpected(support::JsonError{"missing field `kind`", path});
    tag = &*it;
    tag_path = support::json_path_key(path, "kind");
  } else if (value.is_array()) {
    // Must come before value[0], which needs at least one element.
    if (value.empty()) {
      return support::unexpected(prompt_library::invalid_length(0, kEditName, 1, path));
    }
    tag = &value[0];
    tag_path = support::json_path_index(path, 0);
  } else {
    return support::unexpected(support::invalid_type(value, kEditName, path));
  }
  // The kind is settled before other fields are looked at, so an unknown kind is reported even
  // when fields are missing too.
  TW_ASSIGN_OR_RETURN(EditKind kind, read_edit_kind(*tag, tag_path));

  switch (kind) {
    case EditKind::Create: {
      TW_ASSIGN_OR_RETURN(auto rec, open_variant(value, path, kCreateFields,
                                                 "struct variant PromptLibraryEdit::Create"));
      Create create;
      TW_ASSIGN_OR_RETURN(create.name, rec.required("name", support::read_string));
      TW_ASSIGN_OR_RETURN(create.body, rec.required("body", support::read_string));
      return PromptLibraryEdit{std::move(create)};
    }
    case EditKind::Update: {
      TW_ASSIGN_OR_RETURN(auto rec, open_variant(value, path, kUpdateFields,
                                                 "struct variant PromptLibraryEdit::Update"));
      Update update;
      TW_ASSIGN_OR_RETURN(update.id, rec.required("id", read_prompt_template_id));
      TW_ASSIGN_OR_RETURN(update.name, rec.required("name", support::read_string));
      TW_ASSIGN_OR_RETURN(update.body, rec.required("body", support::read_string));
      return PromptLibraryEdit{std::move(update)};
    }
    case EditKind::Delete: {
      TW_ASSIGN_OR_RETURN(auto rec, open_variant(value, path, kDeleteFields,
                                                 "struct variant PromptLibraryEdit::Delete"));
      Delete remove;
      TW_ASSIGN_OR_RETURN(remove.id, rec.required("id", read_prompt_template_id));
      return PromptLibraryEdit{remove};
    }
    case EditKind::Reorder: {
      TW_ASSIGN_OR_RETURN(auto rec, open_variant(value, path, kReorderFields,
                                                 "struct variant PromptLibraryEdit::Reorder"));
      Reorder reorder;
      TW_ASSIGN_OR_RETURN(reorder.ids, rec.required("ids", read_ids));
      return PromptLibraryEdit{std::move(reorder)};
    }
    case EditKind::AssignSlot: {
      TW_ASSIGN_OR_RETURN(auto rec, open_variant(value, path, kAssignSlotFields,
                                                 "struct variant PromptLibraryEdit::AssignSlot"));
      AssignSlot assign;
      TW_ASSIGN_OR_RETURN(assign.slot, rec.required("slot", read_template_slot));
      TW_ASSIGN_OR_RETURN(assign.template_id, rec.required("template", read_prompt_template_id));
      // Absent and null both give none, which leaves the edit without an agreed replacement.
      TW_ASSIGN_OR_RETURN(assign.replace, rec.optional("replace", read_prompt_template_id));
      return PromptLibraryEdit{assign};
    }
    case EditKind::ClearSlot: {
      TW_ASSIGN_OR_RETURN(auto rec, open_variant(value, path, kClearSlotFields,
                                                 "struct variant PromptLibraryEdit::ClearSlot"));
      ClearSlot clear;
      TW_ASSIGN_OR_RETURN(clear.slot, rec.required("slot", read_template_slot));
      return PromptLibraryEdit{clear};
    }
  }
  // Each case above returns, so this is reached only if a new kind gets a name but no case.
  support::fatal("a prompt library edit kind outside its six names was read");
}

}  // namespace tarnwick::core
