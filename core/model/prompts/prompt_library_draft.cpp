/*
 * Turns the free text of a note into a suggested template name and body. A blank note stops in
 * draft_from_note, so both helpers run only on a note with visible text. The name is shortened for
 * display, while the body keeps the whole note.
 */
#include "core/model/prompts/prompt_library_draft.hpp"

#include "core/model/prompts/prompt_library_apply.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace tarnwick::core {
namespace {

std::string_view first_filled_line(std::string_view note) {
  while (true) {
    const std::size_t end = note.find_first_of("\r\n");
    const std::string_view line = note.substr(0, end);
    if (!support::trim_white_space(line).empty() || end == std::string_view::npos) return line;
    // Removing one character past the break leaves the line feed of a "\r\n" pair behind as an
    // empty line, which the next pass skips.
    note.remove_prefix(end + 1);
  }
}

std::string draft_name(std::string_view note) {
  std::u32string scalars = support::decode_utf8(first_filled_line(note));
  for (char32_t& c : scalars) {
    if (support::is_control(c)) c = U' ';
  }
  const std::string cleaned = support::encode_utf8(scalars);
  const std::u32string trimmed = support::decode_utf8(support::trim_white_space(cleaned));
  // Cut by decoded scalars, so a multi-byte character is not split.
  const std::string cut = support::encode_utf8(
      std::u32string_view(trimmed).substr(0, prompt_library::kMaxNameCharacters));
  return std::string(support::trim_white_space_end(cut));
}

std::string draft_body(std::string_view note) {
  std::string body;
  body.reserve(note.size() + 32);
  for (char c : note) {
    body += c;
    // "{button}" becomes "{{button}}", which Template::parse reads back as literal braces.
    if (c == '{' || c == '}') body += c;
  }
  body += "\n\nScreenshot:\n{image_path}";
  return body;
}

}  // namespace

support::Json PromptTemplateDraft::to_json() const {
  support::Json json = support::Json::object();
  json["name"] = name;
  json["body"] = body;
  return json;
}

std::optional<PromptTemplateDraft> draft_from_note(std::string_view note) {
  if (support::trim_white_space(note).empty()) return std::nullopt;
  return PromptTemplateDraft{draft_name(note), draft_body(note)};
}

}  // namespace tarnwick::core
