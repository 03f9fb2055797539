/*
 * Turns a session key and a tty into one osascript run and its answer into an outcome. focus
 * refuses a bad key or a lacking tty before anything runs, then hands the program and its three
 * arguments to the runner. Failed stands for a focus that was refused or whose run failed;
 * Unconfirmed covers a moved tab, a timeout and a tab not seen in front.
 */
#include "src/transports/terminal_app/focus.hpp"

#include <chrono>

#include "core/model/acts_and_probes/act_budget.hpp"
#include "src/transports/lane/osascript_argv.hpp"
#include "src/transports/terminal_app/decimal_id.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::apple_terminal {
namespace {

// This leaves room for the program's own polling, whose 12 delays of 0.05 s add up to 0.6 s, so a
// slow activation can still end in an answer and not in a timeout.
constexpr auto kFocusTimeout =
    core::act_budget(core::Transport::AppleTerminal, core::TransportActKind::Focus);
constexpr std::string_view kTerminalKeyPrefix = "appleTerminal:";

core::InjectionOutcome focus_failed(std::string evidence) {
  return core::InjectionOutcome{core::InjectionOutcome::Failed{std::move(evidence)}};
}

core::InjectionOutcome focus_unconfirmed(std::string evidence) {
  return core::InjectionOutcome{core::InjectionOutcome::Unconfirmed{std::move(evidence)}};
}

}  // namespace

// The split is at the first colon, so "12:3:4" gives the window "12" and the tab "3:4", which
// decimal_id refuses.
std::optional<FocusCoordinates> focus_coordinates(const core::SessionKey& key) {
  if (key.transport != core::Transport::AppleTerminal || !key.id.starts_with(kTerminalKeyPrefix)) {
    return std::nullopt;
  }
  const std::string_view rest = std::string_view(key.id).substr(kTerminalKeyPrefix.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto window = decimal_id(rest.substr(0, colon));
  auto tab = decimal_id(rest.substr(colon + 1));
  if (!window || !tab) return std::nullopt;
  return FocusCoordinates{std::move(*window), std::move(*tab)};
}

// A tab index can come to mean another tab once tabs are closed or moved, so the tty is compared
// before the first change. Activation takes effect with a delay, hence the repeated reading; the
// try block lets a passing error count as not yet in front.
std::string_view terminal_focus_program() {
  return R"APPLESCRIPT(on run argv
  set wid to (item 1 of argv) as integer
  set tabIndex to (item 2 of argv) as integer
  set expectedTty to item 3 of argv
  tell application id "com.apple.Terminal"
    set w to window id wid
    set t to tab tabIndex of w
    set targetTty to tty of t
    if targetTty is not expectedTty then return "moved"
    set selected of t to true
    set index of w to 1
    activate
    repeat 12 times
      try
        if frontmost and (tty of selected tab of window 1) is targetTty then return "ok"
      end try
      delay 0.05
    end repeat
  end tell
  return "unconfirmed"
end run
)APPLESCRIPT";
}

// The order of the three values must match items 1 to 3 of argv in the program.
std::vector<std::string> focus_arguments(const FocusCoordinates& at, std::string_view tty_path) {
  return lane::osascript_argv(terminal_focus_program(),
                              {at.window_id, at.tab_index, std::string(tty_path)});
}

core::InjectionOutcome focus(const core::SessionKey& key, std::optional<std::string> expected_tty,
                             const exec::CommandRunner& runner) {
  const auto at = focus_coordinates(key);
  if (!at) return focus_failed("the target is not a Terminal.app tab");
  if (!expected_tty || expected_tty->empty()) {
    return focus_failed(
        "Tarnwick has no tty for that Terminal.app tab, so it cannot tell which tab to select; "
        "nothing was sent");
  }
  // The program compares whole device paths, so a bare "ttys004" becomes "/dev/ttys004".
  const std::string tty_path =
      expected_tty->starts_with('/') ? *expected_tty : "/dev/" + *expected_tty;
  const exec::Bounded run =
      runner("/usr/bin/osascript", focus_arguments(*at, tty_path), std::nullopt, kFocusTimeout);
  if (const auto* exited = std::get_if<exec::Exited>(&run.outcome); exited && exited->success) {
    // osascript ends its answer with a line feed, which must go before the comparisons.
    const std::string answer(support::trim_white_space(support::to_valid_utf8(run.stdout)));
    if (answer == "ok") return core::InjectionOutcome{core::InjectionOutcome::Performed{}};
    if (answer == "moved") {
      return focus_unconfirmed(
          "that Terminal.app tab no longer holds the terminal Tarnwick listed; nothing was "
          "selected");
    }
    // Reached by "unconfirmed" and also by any text the program is not known to return.
    return focus_unconfirmed(
        "Terminal.app did not read back that tab as selected in its front window");
  }
  // The program may have selected the tab before time ran out, so this cannot be reported as a
  // failure.
  if (std::holds_alternative<exec::TimedOut>(run.outcome)) {
    return focus_unconfirmed(
        "the Terminal.app focus timed out; whether the tab came forward is unknown");
  }
  // A failure whose reason reads empty tells the user nothing; say what did not happen.
  std::string reason = run.failure_reason().value_or("");
  if (support::trim_white_space(reason).empty())
    reason = "the Terminal.app tab could not be selected";
  return focus_failed(std::move(reason));
}

}  // namespace tarnwick::transports::apple_terminal
