#pragma once
// What an edit of the prompt library answers when it is not refused as stale: saved,
// unchanged, invalid (one field breaks a rule) or needs confirmation (the shortcut is
// held by another template).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/model/prompts/prompt_library.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

// The field of a template that a refused edit concerns: "name" or "body".
enum class PromptLibraryField { Name, Body };

struct PromptLibraryOutcome {
  // The library changed; `id` is the template created or updated, none otherwise.
  struct Saved {
    std::optional<PromptTemplateId> id;
    bool operator==(const Saved&) const = default;
  };
  // The edit asked for what the library already holds.
  struct Unchanged {
    bool operator==(const Unchanged&) const = default;
  };
  struct Invalid {
    PromptLibraryField field = PromptLibraryField::Name;
    std::string message;                    // shown beside the field
    std::optional<std::uint32_t> at;        // byte offset of a refused body's fault
    std::optional<PromptTemplateId> taken;  // the template that already has the name
    bool operator==(const Invalid&) const = default;
  };
  struct NeedsConfirmation {
    std::uint8_t slot = 1;
    PromptTemplateId occupant;
    std::string occupant_name;
    bool operator==(const NeedsConfirmation&) const = default;
  };

  std::variant<Saved, Unchanged, Invalid, NeedsConfirmation> value;

  bool operator==(const PromptLibraryOutcome&) const = default;

  // Tagged by "outcome": {"outcome": "saved", "id"}, {"outcome": "unchanged"},
  // {"outcome": "invalid", "field", "message", "at", "taken"} ("taken" only when there is
  // one), {"outcome": "needsConfirmation", "slot", "occupant", "occupantName"}.
  support::Json to_json() const;
};

}  // namespace tarnwick::core
