#include "core/model/sessions/tmux_row.hpp"

#include <optional>

namespace tarnwick::core {
namespace {

// The escapes of a text field, in the order tmux applies them: the escape mark first, so
// that the escapes the later substitutions write are not escaped again. No escape holds
// '%': "display-message" passes its format, and again the arguments of each "s/"
// modifier, through strftime, a different number of times in different releases. The
// backslash is matched as a bracket expression, so the format holds no backslash that a
// shell could take as quoting another character.
constexpr std::string_view kTextEscapes = "s/~/~7E/;s/[\\]/~5C/;s/[|]/~7C/;s/\n/~0A/";
constexpr char kEscapeMark = '~';

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// Undoes the backslash escapes a release may print for bytes it does not show as they
// are: three octal digits, or a letter for the usual control characters.
std::optional<std::string> without_tmux_escapes(std::string_view printed) {
  std::string out;
  out.reserve(printed.size());
  for (std::size_t i = 0; i < printed.size(); ++i) {
    if (printed[i] != '\\') {
      out.push_back(printed[i]);
      continue;
    }
    std::string_view rest = printed.substr(i + 1);
    if (rest.size() >= 3 && is_octal_digit(rest[0]) && is_octal_digit(rest[1]) &&
        is_octal_digit(rest[2]) && rest[0] <= '3') {
      out.push_back(
          static_cast<char>((rest[0] - '0') * 64 + (rest[1] - '0') * 8 + (rest[2] - '0')));
      i += 3;
      continue;
    }
    static constexpr std::string_view kLetters = "abtnvfr";
    const std::size_t letter = rest.empty() ? std::string_view::npos : kLetters.find(rest[0]);
    if (letter == std::string_view::npos) return std::nullopt;
    out.push_back(static_cast<char>('\a' + letter));
    i += 1;
  }
  return out;
}

// Undoes the "~XX" escapes of a text field.
std::optional<std::string> without_row_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kEscapeMark) {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    auto high = hex_digit(text[i + 1]);
    auto low = hex_digit(text[i + 2]);
    if (!high || !low) return std::nullopt;
    out.push_back(static_cast<char>(*high * 16 + *low));
    i += 2;
  }
  return out;
}

}  // namespace

std::string tmux_row_format(std::span<const TmuxRowField> fields) {
  std::string format;
  for (const TmuxRowField& field : fields) {
    if (!format.empty()) format.push_back(kTmuxRowSeparator);
    switch (field.kind) {
      case TmuxRowField::Kind::Word:
        format.append(field.name);
        break;
      case TmuxRowField::Kind::Plain:
        format.append("#{").append(field.name).append("}");
        break;
      case TmuxRowField::Kind::Text:
        format.append("#{").append(kTextEscapes).append(":").append(field.name).append("}");
        break;
    }
  }
  return format;
}

support::Result<std::vector<std::string>, TmuxRowFault> read_tmux_row(
    std::string_view line, std::span<const TmuxRowField> fields) {
  std::vector<std::string_view> printed;
  while (true) {
    const std::size_t cut = line.find(kTmuxRowSeparator);
    printed.push_back(line.substr(0, cut));
    if (cut == std::string_view::npos) break;
    line.remove_prefix(cut + 1);
  }
  // The leading words say which row this is, whatever follows them.
  for (std::size_t i = 0; i < fields.size() && fields[i].kind == TmuxRowField::Kind::Word; ++i) {
    if (i >= printed.size() || printed[i] != fields[i].name) {
      return support::unexpected(TmuxRowFault::OtherRow);
    }
  }
  if (printed.size() != fields.size()) return support::unexpected(TmuxRowFault::FieldCount);

  std::vector<std::string> values;
  values.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].kind != TmuxRowField::Kind::Text) {
      // Only a text value can hold what a release escapes.
      if (printed[i].find('\\') != std::string_view::npos) {
        return support::unexpected(TmuxRowFault::Escape);
      }
      values.emplace_back(printed[i]);
      continue;
    }
    auto unescaped = without_tmux_escapes(printed[i]);
    if (!unescaped) return support::unexpected(TmuxRowFault::Escape);
    auto value = without_row_escapes(*unescaped);
    if (!value) return support::unexpected(TmuxRowFault::Escape);
    values.push_back(std::move(*value));
  }
  return values;
}

std::string tmux_row_line(std::span<const TmuxRowField> fields,
                          std::span<const std::string> values) {
  std::string line;
  for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i) {
    if (i > 0) line.push_back(kTmuxRowSeparator);
    if (fields[i].kind != TmuxRowField::Kind::Text) {
      line.append(values[i]);
      continue;
    }
    for (char c : values[i]) {
      switch (c) {
        case kEscapeMark:
          line.append("~7E");
          break;
        case '\\':
          line.append("~5C");
          break;
        case kTmuxRowSeparator:
          line.append("~7C");
          break;
        case '\n':
          line.append("~0A");
          break;
        default:
          line.push_back(c);
      }
    }
  }
  return line;
}

std::vector<std::string_view> tmux_output_lines(std::string_view output) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const std::size_t feed = output.find('\n');
    lines.push_back(output.substr(0, feed));
    output.remove_prefix(feed == std::string_view::npos ? output.size() : feed + 1);
  }
  return lines;
}

}  // namespace tarnwick::core
