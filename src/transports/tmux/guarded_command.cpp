#include "src/transports/tmux/guarded_command.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/fatal.hpp"

namespace tarnwick::transports::tmux {
namespace {

constexpr std::string_view kHeldBack = "tarnwick-held-back";

bool plain_word(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '%' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

GuardWords guard_words(const std::vector<std::string>& command, const CommandGuard& guard) {
  for (const auto& word : command) {
    // The command becomes one text that tmux parses again: only plain words may go in.
    if (!plain_word(word)) support::fatal("a guarded tmux command holds a word that is not plain");
  }
  if (!guard.live_pane.empty() && !plain_word(guard.live_pane)) {
    support::fatal("a guarded tmux command names a pane that is not plain");
  }
  const std::string same_server =
      guard.server_pid ? fmt::format("#{{==:#{{pid}},{}}}", *guard.server_pid) : "1";
  const std::string alive = guard.live_pane.empty() ? "1" : "#{?pane_dead,0,1}";
  return GuardWords{
      fmt::format("#{{&&:{},{}}}", same_server, alive),
      fmt::format("{}", fmt::join(command, " ")),
      // Held back: say whether the server or the pane was not the one probed.
      fmt::format("display-message -p '{} #{{?{},dead,server}}'", kHeldBack, same_server),
  };
}

std::vector<std::string> guarded_command(const std::vector<std::string>& command,
                                         const CommandGuard& guard) {
  if (!guard.server_pid && guard.live_pane.empty()) return command;
  GuardWords words = guard_words(command, guard);
  std::vector<std::string> args = {"if-shell", "-F"};
  if (!guard.live_pane.empty()) {
    args.push_back("-t");
    args.push_back(guard.live_pane);
  }
  args.push_back(std::move(words.condition));
  args.push_back(std::move(words.command));
  args.push_back(std::move(words.held_back));
  return args;
}

std::optional<std::string> held_back_reason(std::string_view output) {
  // The line that begins with the guard's word.
  std::size_t start = 0;
  if (!output.starts_with(kHeldBack)) {
    start = output.find(fmt::format("\n{}", kHeldBack));
    if (start == std::string_view::npos) return std::nullopt;
    ++start;
  }
  std::string_view line = output.substr(start);
  line = line.substr(0, line.find('\n'));
  if (line.find(" dead") != std::string_view::npos) {
    return "the pane's program has exited, so nothing was pasted into it";
  }
  return "another tmux server now answers on that socket, so nothing was sent to it";
}

std::optional<std::string> held_back_reason(const exec::Bounded& run) {
  return held_back_reason(std::string_view(run.stdout));
}

}  // namespace tarnwick::transports::tmux
