#pragma once
// A template suggested from the note of a Recent Drop. It is only a proposal: when the
// user saves it, the page sends it as a "create" edit and the library's rules apply.

#include <optional>
#include <string>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct PromptTemplateDraft {
  std::string name;
  std::string body;

  bool operator==(const PromptTemplateDraft&) const = default;

  // {"name", "body"}.
  support::Json to_json() const;
};

// None for a blank note. The name is the note's first line that is not blank, with
// control characters made spaces, trimmed and cut to 40 characters; the body is the
// whole note with its braces doubled (so they stay literal), then a blank line,
// "Screenshot:" and {image_path} on a line of its own.
std::optional<PromptTemplateDraft> draft_from_note(std::string_view note);

}  // namespace tarnwick::core
