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

std::vector<std::string> guarded_command(const std::vector<std::string>& command,
                                         const CommandGuard& guard) {
  if (!guard.server_pid && guard.live_pane.empty()) return command;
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
  std::vector<std::string> args = {"if-shell", "-F"};
  if (!guard.live_pane.empty()) {
    args.push_back("-t");
    args.push_back(guard.live_pane);
  }
  args.push_back(fmt::format("#{{&&:{},{}}}", same_server, alive));
  args.push_back(fmt::format("{}", fmt::join(command, " ")));
  // Held back: say whether the server or the pane was not the one probed.
  args.push_back(
      fmt::format("display-message -p '{} #{{?{},dead,server}}'", kHeldBack, same_server));
  return args;
}

std::optional<std::string> held_back_reason(const exec::Bounded& run) {
  if (!run.stdout.starts_with(kHeldBack)) return std::nullopt;
  if (run.stdout.find(" dead") != std::string::npos) {
    return "the pane's program has exited, so nothing was pasted into it";
  }
  return "another tmux server now answers on that socket, so nothing was sent to it";
}

}  // namespace tarnwick::transports::tmux
