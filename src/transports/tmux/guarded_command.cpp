#include "src/transports/tmux/guarded_command.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/fatal.hpp"

namespace tarnwick::transports::tmux {
namespace {

constexpr std::string_view kHeldBack = "tarnwick-held-back";

// Two comparisons whose answers are known. A tmux that passes an operator it does not
// know through as text reads either as true, one that expands it to nothing as false:
// each way the first gives itself away.
constexpr std::string_view kNever = "#{==:0,1}";
constexpr std::string_view kAlways = "#{==:0,0}";

bool plain_word(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '%' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::string same_server(std::string_view pid) { return fmt::format("#{{==:#{{pid}},{}}}", pid); }

// True on the server `pid` (none: any server) while `alive` is. The server's comparison
// must read true and the known false one false, so a tmux that cannot evaluate them
// holds the command back.
std::string condition(const std::optional<std::string>& pid, std::string_view alive) {
  if (!pid) return std::string(alive);
  return fmt::format("#{{?{},#{{?{},0,{}}},0}}", same_server(*pid), kNever, alive);
}

// The line a held-back command prints: "server" on another server, "dead" on the probed
// one (only a dead pane holds it back there), "unjudged" where the comparisons did not
// answer as they must.
std::string held_back_line(const std::optional<std::string>& pid) {
  if (!pid) return fmt::format("{} dead", kHeldBack);
  return fmt::format("{} #{{?{},#{{?{},unjudged,dead}},#{{?{},server,unjudged}}}}", kHeldBack,
                     same_server(*pid), kNever, kAlways);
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
  std::optional<std::string> pid;
  if (guard.server_pid) pid = std::to_string(*guard.server_pid);
  const std::string_view alive = guard.live_pane.empty() ? "1" : "#{?pane_dead,0,1}";
  return GuardWords{
      condition(pid, alive),
      fmt::format("{}", fmt::join(command, " ")),
      fmt::format("display-message -p '{}'", held_back_line(pid)),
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

GuardCheck guard_check() {
  // Process id 0 is never a tmux server's.
  const std::optional<std::string> own = "#{pid}";
  const std::optional<std::string> other = "0";
  return GuardCheck{
      fmt::format("{} {} {} {}", condition(own, "1"), condition(other, "1"), held_back_line(other),
                  held_back_line(own)),
      fmt::format("1 0 {} server {} dead", kHeldBack, kHeldBack),
  };
}

std::optional<core::HeldBack> held_back_by_guard(std::string_view output) {
  // The line that begins with the guard's word.
  std::size_t start = 0;
  if (!output.starts_with(kHeldBack)) {
    start = output.find(fmt::format("\n{}", kHeldBack));
    if (start == std::string_view::npos) return std::nullopt;
    ++start;
  }
  std::string_view line = output.substr(start + kHeldBack.size());
  line = line.substr(0, line.find('\n'));
  if (line == " dead") return core::HeldBack::PaneDead;
  if (line == " server") return core::HeldBack::AnotherServer;
  // "unjudged", or a line its tmux did not evaluate as written.
  return core::HeldBack::Unjudged;
}

std::optional<core::HeldBack> held_back_by_guard(const exec::Bounded& run) {
  return held_back_by_guard(std::string_view(run.stdout));
}

std::string_view held_back_evidence(core::HeldBack held) {
  switch (held) {
    case core::HeldBack::AnotherServer:
      return "another tmux server now answers on that socket, so nothing was sent to it";
    case core::HeldBack::PaneDead:
      return "the pane's program has exited, so nothing was pasted into it";
    case core::HeldBack::Unjudged:
      break;
  }
  return "that tmux could not evaluate the check that ties each command to the server and "
         "pane Tarnwick looked at, so nothing was sent to it";
}

}  // namespace tarnwick::transports::tmux
