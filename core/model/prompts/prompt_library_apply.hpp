#pragma once
// Applying one edit to the prompt library. The library given is never changed: a saved
// edit answers a changed copy, which the core then puts in place of its own.
//
// Every edit is judged against the library as it stands now, not as the page last saw
// it: an edit naming a template that is gone, a reorder that does not list exactly the
// current templates, or a shortcut replacement for an occupant that has changed is
// refused as stale. Checks run in a fixed order and the first failure answers.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model/core_error.hpp"
#include "core/model/prompts/prompt_library.hpp"
#include "core/model/prompts/prompt_library_edit.hpp"
#include "core/model/prompts/prompt_library_outcome.hpp"
#include "support/result.hpp"

namespace tarnwick::core::prompt_library {

inline constexpr std::size_t kMaxNameCharacters = 40;
inline constexpr std::size_t kMaxTemplates = 50;

struct Applied {
  std::optional<PromptLibrary> library;  // present exactly when the outcome is "saved"
  PromptLibraryOutcome outcome;

  bool operator==(const Applied&) const = default;
};

support::Result<Applied, CoreError> apply(const PromptLibrary& library,
                                          const PromptLibraryEdit& edit);

// The trimmed name to store, or an "invalid" outcome for the field "name": empty, a
// control character, more than 40 characters, or the same name ignoring case as
// another template (`except` is the template being renamed).
support::Result<std::string, PromptLibraryOutcome> checked_name(
    std::span<const PromptTemplateEntry> templates, std::optional<PromptTemplateId> except,
    std::string_view name);

// Success, or an "invalid" outcome for the field "body": blank, or refused by the
// prompt-template check (with the byte offset it reports).
support::Result<void, PromptLibraryOutcome> checked_body(std::string_view body);

// The stale-edit refusals.
CoreError library_changed();
CoreError slot_changed(std::uint8_t slot);

}  // namespace tarnwick::core::prompt_library
