/*
 * Turns the text of a ps listing into one verdict about the program in front of a terminal. Each
 * line is split on white space and its pgid and tpgid are parsed; only lines where the two are
 * equal count as front, and for those the state letter is checked and the command compared with
 * the expected one. An unusable line or a stopped front process ends the reading at once, while a
 * match is only remembered until the last line has been read.
 */
#include "core/actor/drop/foreground_reading.hpp"

#include <charconv>
#include <string>
#include <vector>

namespace tarnwick::core {

namespace {

// Linux keeps at most this many bytes of a command name, so ps cuts longer ones.
constexpr std::size_t kCommandNameLimit = 15;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string_view> split_white_space(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    // Trailing white space leaves start at the end of the line; without this test a blank line
    // would yield one empty field instead of none.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is cut off by hand; "+-5" would then pass
    // as -5 without this check.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::string_view after_last_slash(std::string_view text) {
  std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

bool name_matches(std::string_view command, std::string_view expected) {
  if (command == expected || after_last_slash(command) == expected) return true;
  // A name ps cut at the kernel's limit matches the expected command it begins.
  if (command.size() == kCommandNameLimit) {
    // The expected command may be a path, so the cut name is tried against its beginning and
    // against its last part.
    return expected.starts_with(command) || after_last_slash(expected).starts_with(command);
  }
  return false;
}

// The name with each pair of backslashes read as one.
std::string with_backslash_pairs_undone(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    out.push_back(name[i]);
    // Skips the second of a pair, so three backslashes in a row become two: one for the pair, one
    // for the odd one left.
    if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '\\') ++i;
  }
  return out;
}

bool command_matches(std::string_view command, std::string_view expected) {
  if (name_matches(command, expected)) return true;
  // tmux 3.7 and newer report a program's name with each backslash doubled, in the list and the
  // probe alike; ps gives the name itself.
  return expected.find("\\\\") != std::string_view::npos &&
         name_matches(command, with_backslash_pairs_undone(expected));
}

}  // namespace

ForegroundReading read_foreground_state(const std::optional<std::string>& output,
                                        std::string_view expected_command) {
  if (!output) return ForegroundReading::Unknown;
  std::string_view rest = *output;
  bool any_front = false;
  bool any_match = false;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

    auto fields = split_white_space(line);
    if (fields.empty()) continue;
    if (fields.size() < 4) return ForegroundReading::Unknown;
    auto pgid = parse_signed(fields[1]);
    auto tpgid = parse_signed(fields[2]);
    if (!pgid || !tpgid) return ForegroundReading::Unknown;
    std::string command;
    // The command starts at the fifth field and may hold spaces; runs of them shrink to one, so
    // "my   tool" is compared as "my tool".
    for (std::size_t i = 4; i < fields.size(); ++i) {
      if (!command.empty()) command += ' ';
      command += fields[i];
    }
    if (command.empty()) return ForegroundReading::Unknown;
    // Comes after the checks above, so a malformed background line also makes the whole reading
    // Unknown.
    if (*pgid != *tpgid) continue;

    any_front = true;
    switch (fields[3].front()) {
      case 'I':
      case 'R':
      case 'S':
      case 'U':
        // No return here: a later front line may still be stopped or unreadable, and that outranks
        // the match.
        if (command_matches(command, expected_command)) any_match = true;
        break;
      case 'T':
      case 'Z':
        return ForegroundReading::Stopped;
      default:
        return ForegroundReading::Unknown;
    }
  }
  if (any_match) return ForegroundReading::Matches;
  return any_front ? ForegroundReading::OtherProgram : ForegroundReading::Unknown;
}

}  // namespace tarnwick::core
