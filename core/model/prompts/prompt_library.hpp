#pragma once
// The prompt library: the user's named prompt templates, in the user's order, and the
// template shortcuts ⌃1 to ⌃9 that pick one of them for the Drop in flight. It lives in
// the settings under "promptLibrary" and changes only through prompt_library::apply
// (prompt_library_apply.hpp).
//
// Every edit keeps these rules, but a hand-edited "settings.json" may break them and is
// still read as it stands:
//   - ids are unique and below `next_id`; a new template gets an id above every other;
//   - a name is trimmed, 1 to 40 characters, free of control characters, and unique
//     ignoring case;
//   - a body is not blank and is a valid prompt template (one {image_path});
//   - at most 50 templates;
//   - every binding names a template, no slot is bound twice, bindings sorted by slot.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/core_error.hpp"
#include "support/json_fwd.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// A template's number; never given to another template, even after a delete.
struct PromptTemplateId {
  std::uint32_t value = 0;

  auto operator<=>(const PromptTemplateId&) const = default;
};

support::JsonResult<PromptTemplateId> read_prompt_template_id(const support::Json& value,
                                                              const std::string& path);

// A shortcut digit, 1 to 9. Read as an integer of 0 to 255 and then refused outside 1 to
// 9 with "session shortcut slot {n} is not 1 to 9".
support::JsonResult<std::uint8_t> read_template_slot(const support::Json& value,
                                                     const std::string& path);

struct PromptTemplateEntry {
  PromptTemplateId id;
  std::string name;
  std::string body;  // exactly as the user typed it

  bool operator==(const PromptTemplateEntry&) const = default;
};

struct TemplateSlotBinding {
  std::uint8_t slot = 1;  // ⌃1 to ⌃9
  PromptTemplateId template_id;

  bool operator==(const TemplateSlotBinding&) const = default;
};

struct PromptLibrary {
  std::vector<PromptTemplateEntry> templates;
  std::vector<TemplateSlotBinding> slots;
  PromptTemplateId next_id{1};  // the least id the next new template may take

  bool operator==(const PromptLibrary&) const = default;

  // The body of the first template with the id, or the template_missing refusal.
  support::Result<std::string_view, CoreError> body_for(PromptTemplateId id) const;

  // The id a new template gets: above every id in the library and at least `next_id`,
  // never 4294967295; none when no such id is left.
  std::optional<PromptTemplateId> fresh_id() const;

  // {"templates": [{"id", "name", "body"}], "slots": [{"slot", "template"}], "nextId"}.
  // Pages get it compact, "settings.json" indented.
  support::Json to_json() const;

  // An object ("templates", "slots" and "nextId", each optional, other keys skipped) or
  // an array of those three values by position. Templates and bindings are objects with
  // every key required, or arrays of exactly their values.
  static support::JsonResult<PromptLibrary> from_json(const support::Json& value,
                                                      const std::string& path = "$");
};

namespace prompt_library {

// A Drop names a template that has since been deleted.
CoreError template_missing();

}  // namespace prompt_library

}  // namespace tarnwick::core
