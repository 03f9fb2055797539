#pragma once
// One change a page asks of the prompt library, as the command "edit_prompt_library"
// receives it. An edit that does not read never reaches the core.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model/prompts/prompt_library.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct PromptLibraryEdit {
  // Add a template at the end of the list.
  struct Create {
    std::string name;
    std::string body;
    bool operator==(const Create&) const = default;
  };
  // Give an existing template a new name and body.
  struct Update {
    PromptTemplateId id;
    std::string name;
    std::string body;
    bool operator==(const Update&) const = default;
  };
  // Remove a template and every shortcut bound to it.
  struct Delete {
    PromptTemplateId id;
    bool operator==(const Delete&) const = default;
  };
  // The complete new order of all templates.
  struct Reorder {
    std::vector<PromptTemplateId> ids;
    bool operator==(const Reorder&) const = default;
  };
  // Bind ⌃slot to a template; `replace` is the occupant the user agreed to replace.
  struct AssignSlot {
    std::uint8_t slot = 1;
    PromptTemplateId template_id;
    std::optional<PromptTemplateId> replace;
    bool operator==(const AssignSlot&) const = default;
  };
  // Remove the binding of ⌃slot.
  struct ClearSlot {
    std::uint8_t slot = 1;
    bool operator==(const ClearSlot&) const = default;
  };

  std::variant<Create, Update, Delete, Reorder, AssignSlot, ClearSlot> value;

  bool operator==(const PromptLibraryEdit&) const = default;

  // An object tagged by "kind" ("create", "update", "delete", "reorder", "assignSlot",
  // "clearSlot") whose other keys are the variant's fields, all required except
  // "replace" (absent or null: none); keys a variant does not use are ignored. Or an
  // array: the kind, then every field of the variant in order.
  static support::JsonResult<PromptLibraryEdit> from_json(const support::Json& value,
                                                          const std::string& path = "$");
};

}  // namespace tarnwick::core
