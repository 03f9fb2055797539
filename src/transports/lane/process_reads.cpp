/*
 * Finds a terminal's foreground process in ps text and reads single facts about a process. Both
 * text searches split the output with ps_lines and let in_foreground pick the first matching line,
 * so they agree on what counts as foreground. pid_on_tty fetches the text through the given reader
 * and passes it to the pid search. Whatever cannot be read ends as an absent value, not as an
 * error.
 */
#include "src/transports/lane/process_reads.hpp"

#include <charconv>
#include <chrono>
#include <vector>

#include "support/text.hpp"

namespace tarnwick::transports::lane {
namespace {

// The lines that are not blank after trimming, split into words at white space. The
// text is made valid UTF-8 first (ps prints command names as the system has them).
std::vector<std::vector<std::string>> ps_lines(std::string_view text) {
  const std::string valid = support::to_valid_utf8(text);
  std::vector<std::vector<std::string>> lines;
  std::size_t at = 0;
  while (at <= valid.size()) {
    std::size_t end = valid.find('\n', at);
    if (end == std::string::npos) end = valid.size();
    auto words = support::white_space_words(std::string_view(valid).substr(at, end - at));
    if (!words.empty()) lines.push_back(std::move(words));
    at = end + 1;
  }
  return lines;
}

// std::from_chars stops at the first character it cannot use, so the end is compared too: "12x" is
// refused, not read as 12. A value too large for T is refused as well.
template <typename T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// A process group and the tty's foreground group, as ps prints them, and equal.
bool in_foreground(std::string_view group, std::string_view foreground) {
  auto signed_number = [](std::string_view text) {
    // std::from_chars accepts no plus sign, so one is dropped: "+7" reads as 7. A lone "+" is kept
    // and then fails to read.
    if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
    return whole_number<std::int64_t>(text);
  };
  auto g = signed_number(group);
  auto f = signed_number(foreground);
  // Compared as numbers, so "+7" equals "7"; two equal texts that are not numbers do not match.
  return g && f && *g == *f;
}

}  // namespace

std::optional<std::uint32_t> pid_on_tty(std::string_view tty,
                                        const platform::TerminalProcessLines& terminal_lines) {
  // `trimmed` points into this string, which therefore has to live until the reader has been
  // called.
  const std::string valid = support::to_valid_utf8(tty);
  std::string_view trimmed = support::trim_white_space(valid);
  if (trimmed.empty()) return std::nullopt;
  auto lines = terminal_lines(trimmed);
  if (!lines) return std::nullopt;
  return foreground_pid_from_ps(*lines);
}

std::optional<std::uint32_t> foreground_pid_from_ps(std::string_view text) {
  for (const auto& words : ps_lines(text)) {
    if (words.size() < 3) continue;
    auto pid = whole_number<std::uint32_t>(words[0]);
    if (!pid || *pid == 0 || !in_foreground(words[1], words[2])) continue;
    return pid;
  }
  return std::nullopt;
}

std::optional<std::string> foreground_comm_from_ps(std::string_view text) {
  for (const auto& words : ps_lines(text)) {
    if (words.size() < 4 || !in_foreground(words[1], words[2])) continue;
    std::string command;
    // The fourth word, the state, is skipped. A line with just four words leaves the command empty
    // and the search goes on.
    for (std::size_t i = 4; i < words.size(); ++i) {
      if (!command.empty()) command += ' ';
      command += words[i];
    }
    if (command.empty()) continue;
    auto slash = command.rfind('/');
    // The words are joined before the path is cut, so "/a/Web Content" gives "Web Content".
    return slash == std::string::npos ? command : command.substr(slash + 1);
  }
  return std::nullopt;
}

std::optional<std::string> process_cwd(platform::ProcessInfo& processes, std::uint32_t pid) {
  const std::uint32_t one[] = {pid};
  // The refresh comes before the lookup, so the answer does not rest on an earlier reading.
  processes.refresh(one);
  auto process = processes.process(pid);
  if (!process || !process->cwd || process->cwd->empty()) return std::nullopt;
  return support::to_valid_utf8(*process->cwd);
}

std::optional<std::uint64_t> process_start_epoch_secs(platform::ProcessInfo& processes,
                                                      std::uint32_t pid) {
  const std::uint32_t one[] = {pid};
  processes.refresh(one);
  auto process = processes.process(pid);
  // A negative start would turn into a huge number in the unsigned cast below.
  if (!process || process->start_time < 0) return std::nullopt;
  return static_cast<std::uint64_t>(process->start_time);
}

}  // namespace tarnwick::transports::lane
