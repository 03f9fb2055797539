#pragma once
// The prompt-template language: text with variables such as {image_path} or
// {user_note}, rendered into what a Drop types into a pane.
//
//   Look at this:        a line whose variable has an empty value disappears,
//   {user_note}          together with its line break; every other line, blank
//   {image_path}         ones included, stays exactly as written.
//
// "{{" and "}}" stand for literal braces. Every refusal is a TemplateError whose byte
// offsets count in the text exactly as it was given (before line endings are
// normalised).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace tarnwick::core {

enum class TemplateVariable {
  ImagePath,
  Alias,
  Agent,
  Cwd,
  Branch,
  Timestamp,
  RepositoryRoot,
  UserNote,
};

inline constexpr std::size_t kTemplateVariableCount = 8;

// The names written between the braces, in variable order.
inline constexpr std::array<std::string_view, kTemplateVariableCount> kTemplateVariableNames = {
    "image_path", "alias", "agent", "cwd", "branch", "timestamp", "repositoryRoot", "user_note"};

// Exact, case-sensitive.
std::optional<TemplateVariable> template_variable_from_name(std::string_view name);
// The written form: "{image_path}".
std::string display(TemplateVariable variable);

struct TemplateError {
  enum class Kind {
    UnknownVariable,       // name, at (the opening brace)
    UnterminatedVariable,  // at (the opening brace)
    EmptyVariableName,     // at (the opening brace)
    UnbalancedBrace,       // at (the closing brace)
    ImagePathCount,        // found, at
    ImagePathLine,         // variable, at (its opening brace)
    ControlCharacter,      // at
    UnsafeValue,           // variable
    ImagePathDropped,
  };

  Kind kind = Kind::ImagePathDropped;
  std::string name;
  std::size_t at = 0;
  std::size_t found = 0;
  TemplateVariable variable = TemplateVariable::ImagePath;

  bool operator==(const TemplateError&) const = default;

  // The sentence shown to the user as the message of a refusal.
  std::string text() const;
};

// One text per variable; a variable never set renders as empty.
class TemplateValues {
 public:
  // A copy with the variable set to the text, its line endings normalised.
  TemplateValues with(TemplateVariable variable, std::string_view text) const;
  const std::string& get(TemplateVariable variable) const;

 private:
  std::array<std::string, kTemplateVariableCount> values_;
};

// A literal text (line feeds only) or a variable.
using Segment = std::variant<std::string, TemplateVariable>;

class Template {
 public:
  // Refuses with UnknownVariable, UnterminatedVariable, EmptyVariableName or
  // UnbalancedBrace; the first refusal met ends the parse.
  static support::Result<Template, TemplateError> parse(std::string_view text);

  // Never holds an empty literal or two literals in a row.
  const std::vector<Segment>& segments() const { return segments_; }

  std::string render(const TemplateValues& values) const;
  // As render, but refuses a used variable whose value holds a control character
  // (UnsafeValue) and a result that lost the {image_path} value (ImagePathDropped).
  support::Result<std::string, TemplateError> render_checked(const TemplateValues& values) const;

 private:
  friend support::Result<Template, TemplateError> parse_prompt(std::string_view text);

  std::vector<Segment> segments_;
  std::vector<std::size_t> variable_offsets_;  // the opening brace of each variable segment
};

// A prompt template as users and the prompt library write it: parsed, then refused for
// control characters, for not holding exactly one {image_path}, and for variables other
// than {agent} and {timestamp} on the {image_path} line, in that order.
support::Result<Template, TemplateError> parse_prompt(std::string_view text);

// The built-in template: a plain request when the note is blank, else the note, a blank
// line and the screenshot paths.
std::string default_template(std::string_view note);

// Every CR LF, and every other CR, becomes one LF.
std::string normalize_line_endings(std::string text);

}  // namespace tarnwick::core
