/*
 * Parses prompt templates, checks them against the rules for a saved prompt and renders them with
 * values. Template::parse turns text into literal and variable segments, and parse_prompt adds the
 * rules on control characters and on {image_path}. Rendering works by template line, and a line
 * with an empty variable is left out whole. Because that can remove the screenshot paths,
 * render_checked looks at the values before rendering and at the result afterwards.
 */
#include "core/model/prompts/prompt_template.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "support/text.hpp"

namespace tarnwick::core {
namespace {

using TemplateErrorKind = TemplateError::Kind;

TemplateError error_at(TemplateErrorKind kind, std::size_t at) {
  TemplateError error;
  error.kind = kind;
  error.at = at;
  return error;
}

// The offset stays 0 for errors about a value, which have no place in the template text.
TemplateError error_for(TemplateErrorKind kind, TemplateVariable variable, std::size_t at = 0) {
  TemplateError error = error_at(kind, at);
  error.variable = variable;
  return error;
}

// The offset of the first character that a terminal could run as a keystroke: C0
// controls other than tab, line feed and carriage return, DEL, and the C1 controls
// (U+0080 to U+009F, two bytes starting 0xC2 in UTF-8).
std::optional<std::size_t> first_control_offset(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F) return i;
    // U+0085 is the bytes C2 85 and is caught here, while U+00A0 is C2 A0 and passes. The offset
    // returned is that of the first of the two bytes.
    if (byte == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return i;
    }
  }
  return std::nullopt;
}

// Adds literal text to the segment list, joining it to a literal before it.
void append_literal(std::vector<Segment>& segments, std::string_view text) {
  if (text.empty()) return;
  if (!segments.empty()) {
    // Text and escaped braces arrive in pieces, so "a{{b" makes three calls but ends as the one
    // literal "a{b".
    if (auto* last = std::get_if<std::string>(&segments.back())) {
      *last += text;
      return;
    }
  }
  segments.emplace_back(std::string(text));
}

bool uses(const std::vector<Segment>& segments, TemplateVariable variable) {
  return std::any_of(segments.begin(), segments.end(), [&](const Segment& segment) {
    const auto* used = std::get_if<TemplateVariable>(&segment);
    return used != nullptr && *used == variable;
  });
}

}  // namespace

std::optional<TemplateVariable> template_variable_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kTemplateVariableCount; ++i) {
    // The position in the name table is the enum value, so the table and TemplateVariable must
    // keep the same order.
    if (kTemplateVariableNames[i] == name) return static_cast<TemplateVariable>(i);
  }
  return std::nullopt;
}

std::string display(TemplateVariable variable) {
  // In a format string "{{" and "}}" print single braces and the inner "{}" is the placeholder, so
  // the name comes out as "{name}".
  return fmt::format("{{{}}}", kTemplateVariableNames[static_cast<std::size_t>(variable)]);
}

std::string TemplateError::text() const {
  switch (kind) {
    case TemplateErrorKind::UnknownVariable: {
      std::string available;
      for (std::size_t i = 0; i < kTemplateVariableCount; ++i) {
        if (i > 0) available += ", ";
        available += display(static_cast<TemplateVariable>(i));
      }
      return fmt::format(
          "correct the variable {{{}}} at byte {}: no such variable exists. Available variables "
          "are {}.",
          name, at, available);
    }
    case TemplateErrorKind::UnterminatedVariable:
      return fmt::format(
          "close the variable that opens at byte {} with a closing brace, or write {{{{ for a "
          "literal opening brace",
          at);
    case TemplateErrorKind::EmptyVariableName:
      return fmt::format("name the variable at byte {}, or write {{{{ and }}}} for literal braces",
                         at);
    case TemplateErrorKind::UnbalancedBrace:
      return fmt::format(
          "remove the closing brace at byte {}, which closes nothing, or write }}}} for a literal "
          "closing brace",
          at);
    case TemplateErrorKind::ImagePathCount:
      // The count decides the wording: with none there is no place to point to, and otherwise `at`
      // is the offset of the second one.
      if (found == 0) return "add {image_path} once so the prompt includes your screenshots";
      return fmt::format(
          "keep only one {{image_path}}; the second one at byte {} would paste every screenshot "
          "path twice",
          at);
    case TemplateErrorKind::ImagePathLine:
      return fmt::format(
          "move {0} at byte {1} off the {{image_path}} line: a Drop that leaves {0} empty removes "
          "that whole line, screenshots included",
          display(variable), at);
    case TemplateErrorKind::ControlCharacter:
      return fmt::format(
          "remove the control character at byte {}; the terminal could run it as a keystroke", at);
    case TemplateErrorKind::UnsafeValue:
      // The note is typed by the user, so the advice is to edit it; for other variables the advice
      // is to take the variable out of the template.
      if (variable == TemplateVariable::UserNote) {
        return "remove the control character from the note; the terminal could run it as a "
               "keystroke";
      }
      return fmt::format(
          "remove {} from the template for this target: its value contains a control character "
          "the terminal could run as a keystroke",
          display(variable));
    case TemplateErrorKind::ImagePathDropped:
      return "move {image_path} to a line of its own: this Drop's prompt left out the screenshot "
             "paths";
  }
  return {};
}

TemplateValues TemplateValues::with(TemplateVariable variable, std::string_view text) const {
  TemplateValues copy = *this;
  // Values get the same line endings as the template's literals. first_control_offset lets a
  // carriage return pass, so this is the step that keeps one out of the prompt.
  copy.values_[static_cast<std::size_t>(variable)] = normalize_line_endings(std::string(text));
  return copy;
}

const std::string& TemplateValues::get(TemplateVariable variable) const {
  return values_[static_cast<std::size_t>(variable)];
}

// Scans once from left to right and stops at the first fault. Offsets in errors are bytes of the
// text as given, before line endings are normalized.
support::Result<Template, TemplateError> Template::parse(std::string_view text) {
  Template parsed;
  std::size_t p = 0;
  while (p < text.size()) {
    char c = text[p];
    if (c == '{') {
      if (p + 1 == text.size())
        return support::unexpected(error_at(TemplateErrorKind::UnterminatedVariable, p));
      // Tested before a name is looked for, so "{{" is always an escape and does not open a
      // variable.
      if (text[p + 1] == '{') {
        append_literal(parsed.segments_, "{");
        p += 2;
        continue;
      }
      // A name may not hold a brace or a line break, so the search stops at whichever comes first.
      // A brace left open on one line is thus reported there and does not swallow text up to a
      // later "}".
      std::size_t close = text.find_first_of("}{\n\r", p + 1);
      if (close == std::string_view::npos || text[close] != '}') {
        return support::unexpected(error_at(TemplateErrorKind::UnterminatedVariable, p));
      }
      // For "{user_note}" opening at byte 4, the closing brace is at 14 and the name has 14 - 4 -
      // 1 = 9 bytes.
      std::string_view name = text.substr(p + 1, close - p - 1);
      if (name.empty())
        return support::unexpected(error_at(TemplateErrorKind::EmptyVariableName, p));
      auto variable = template_variable_from_name(name);
      if (!variable) {
        TemplateError unknown = error_at(TemplateErrorKind::UnknownVariable, p);
        unknown.name = std::string(name);
        return support::unexpected(std::move(unknown));
      }
      parsed.segments_.emplace_back(*variable);
      // One offset is added per variable segment, in the same order; parse_prompt pairs the two by
      // counting variables.
      parsed.variable_offsets_.push_back(p);
      p = close + 1;
    } else if (c == '}') {
      // A closing brace that belongs to a variable was consumed above, so one met here must be
      // half of "}}".
      if (p + 1 == text.size() || text[p + 1] != '}') {
        return support::unexpected(error_at(TemplateErrorKind::UnbalancedBrace, p));
      }
      append_literal(parsed.segments_, "}");
      p += 2;
    } else {
      // The min turns npos into the end of the text. The character at p is not a brace, so end is
      // past p and the loop moves on.
      std::size_t end = std::min(text.find_first_of("{}", p), text.size());
      // Runs break only at braces, so a "\r\n" pair is not split between two calls. After this,
      // literals hold only "\n" as a line break, which render and parse_prompt rely on.
      append_literal(parsed.segments_,
                     normalize_line_endings(std::string(text.substr(p, end - p))));
      p = end;
    }
  }
  return parsed;
}

// With an empty note and the path "/a.png", "{user_note}\n\nScreenshot:\n{image_path}" renders as
// "\nScreenshot:\n/a.png": the note's line goes, and the blank line after it stays.
std::string Template::render(const TemplateValues& values) const {
  std::vector<std::string> lines;
  std::string current;
  bool drop_line = false;
  // The clear is needed in both cases: a dropped line still holds its text, and a moved-from
  // string has no promised content.
  auto end_line = [&] {
    if (!drop_line) lines.push_back(std::move(current));
    current.clear();
    drop_line = false;
  };

  for (const Segment& segment : segments_) {
    if (const auto* variable = std::get_if<TemplateVariable>(&segment)) {
      const std::string& value = values.get(*variable);
      if (value.empty()) {
        // Holds until the line ends, so text or a filled variable elsewhere on the line does not
        // bring it back.
        drop_line = true;
      } else {
        // Line breaks inside a value do not end the template line, so a note of several lines is
        // kept or dropped as one.
        current += value;
      }
      continue;
    }
    std::string_view literal = std::get<std::string>(segment);
    std::size_t newline = literal.find('\n');
    // Without a line break, newline is npos and substr takes the whole literal, which then joins
    // what follows on the same line.
    current += literal.substr(0, newline);
    while (newline != std::string_view::npos) {
      end_line();
      std::size_t next = literal.find('\n', newline + 1);
      // For "a\nb\nc" the breaks are at 1 and 3, so the middle piece has 3 - 1 - 1 = 1 character;
      // after the last break, npos takes the rest.
      current +=
          literal.substr(newline + 1, next == std::string_view::npos ? next : next - newline - 1);
      newline = next;
    }
  }
  // The last line has no line feed after it, so it is closed here.
  if (!segments_.empty()) end_line();

  std::string rendered;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) rendered += '\n';
    rendered += lines[i];
  }
  return rendered;
}

support::Result<std::string, TemplateError> Template::render_checked(
    const TemplateValues& values) const {
  std::vector<TemplateVariable> checked;
  for (const Segment& segment : segments_) {
    const auto* variable = std::get_if<TemplateVariable>(&segment);
    if (variable == nullptr) continue;
    // Only variables the template uses are checked, each one once; a control character in an
    // unused value does not block the prompt.
    if (std::find(checked.begin(), checked.end(), *variable) != checked.end()) continue;
    checked.push_back(*variable);
    if (first_control_offset(values.get(*variable))) {
      return support::unexpected(error_for(TemplateErrorKind::UnsafeValue, *variable));
    }
  }
  std::string rendered = render(values);
  if (uses(segments_, TemplateVariable::ImagePath)) {
    const std::string& paths = values.get(TemplateVariable::ImagePath);
    // An empty value has to be tested separately, because find returns 0 for an empty string and
    // would count it as present. The search catches a path line dropped for another variable, such
    // as an empty {agent} beside the path, which parse_prompt allows.
    if (paths.empty() || rendered.find(paths) == std::string::npos) {
      return support::unexpected(error_at(TemplateErrorKind::ImagePathDropped, 0));
    }
  }
  return rendered;
}

support::Result<Template, TemplateError> parse_prompt(std::string_view text) {
  // Parsing comes first, so a brace fault is reported ahead of a control character even if the
  // character stands earlier in the text.
  TW_ASSIGN_OR_RETURN(Template parsed, Template::parse(text));
  if (auto control = first_control_offset(text)) {
    return support::unexpected(error_at(TemplateErrorKind::ControlCharacter, *control));
  }

  // Each variable with its line (line feeds in the literals before it) and offset.
  struct Placed {
    TemplateVariable variable;
    std::size_t line;
    std::size_t at;
  };
  std::vector<Placed> placed;
  std::size_t line = 0;
  for (const Segment& segment : parsed.segments_) {
    if (const auto* literal = std::get_if<std::string>(&segment)) {
      // Counts breaks in the template only, which matches render, where breaks inside values do
      // not start a new template line.
      line += static_cast<std::size_t>(std::count(literal->begin(), literal->end(), '\n'));
    } else {
      // placed.size() is read before the push, so it is the index of this variable among the
      // variables and picks its offset.
      placed.push_back(
          {std::get<TemplateVariable>(segment), line, parsed.variable_offsets_[placed.size()]});
    }
  }

  // Pointers into `placed` stay valid because nothing is added to it from here on.
  std::vector<const Placed*> image_paths;
  for (const Placed& variable : placed) {
    if (variable.variable == TemplateVariable::ImagePath) image_paths.push_back(&variable);
  }
  if (image_paths.size() != 1) {
    // With two or more, the error points at the second; with none, at the end of the text. `found`
    // tells the two cases apart for the message.
    TemplateError count = error_at(TemplateErrorKind::ImagePathCount,
                                   image_paths.size() >= 2 ? image_paths[1]->at : text.size());
    count.found = image_paths.size();
    return support::unexpected(std::move(count));
  }

  std::size_t image_line = image_paths.front()->line;
  for (const Placed& variable : placed) {
    // Line numbers, not neighbouring segments, decide: "{user_note} and {image_path}" is refused,
    // but with a line break between them it passes.
    if (variable.line != image_line) continue;
    if (variable.variable == TemplateVariable::ImagePath ||
        variable.variable == TemplateVariable::Agent ||
        variable.variable == TemplateVariable::Timestamp) {
      continue;
    }
    return support::unexpected(
        error_for(TemplateErrorKind::ImagePathLine, variable.variable, variable.at));
  }
  return parsed;
}

// The note only decides which text is used and is not copied in. It enters later as the value of
// {user_note}, so braces in it are not parsed as variables.
std::string default_template(std::string_view note) {
  if (support::trim_white_space(note).empty()) {
    return "Analyze this screenshot and help me address the issue:\n{image_path}";
  }
  return "{user_note}\n\nScreenshot:\n{image_path}";
}

// A "\r\n" pair and a lone "\r" each become one "\n": "a\r\nb\rc" gives "a\nb\nc". The result is
// never longer than the input, so the reserved size is enough.
std::string normalize_line_endings(std::string text) {
  if (text.find('\r') == std::string::npos) return text;
  std::string normalized;
  normalized.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      normalized += text[i];
      continue;
    }
    normalized += '\n';
    // Skips the line feed of a pair, which would otherwise add a second, blank line.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return normalized;
}

}  // namespace tarnwick::core
