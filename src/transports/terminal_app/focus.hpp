#pragma once
// Bringing one Terminal.app tab forward: the window id and tab index come back out of
// the session key, the focus program checks that the tab still shows the tty Tarnwick
// listed before it selects anything, then selects the tab, raises its window,
// activates Terminal.app and reads back whether that tab is in front. Terminal.app
// tabs are never typed into, so focus is the only act.
//
// Threading: `focus` blocks (one osascript run of at most 1.5 s); the rest are pure.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/acts_and_probes/injection_outcome.hpp"
#include "core/model/sessions/session_key.hpp"
#include "src/exec/command_runner.hpp"

namespace tarnwick::transports::apple_terminal {

struct FocusCoordinates {
  std::string window_id;  // canonical decimal
  std::string tab_index;  // canonical decimal

  bool operator==(const FocusCoordinates&) const = default;
};

// From a key "appleTerminal:{window id}:{tab index}" of transport appleTerminal; none
// for any other key, or a further ":".
std::optional<FocusCoordinates> focus_coordinates(const core::SessionKey& key);

// The focus program's text; osascript gets it line by line.
std::string_view terminal_focus_program();

// The osascript arguments of one focus: the program's lines, each after its own "-e",
// then "--", the window id, the tab index and the tty path.
std::vector<std::string> focus_arguments(const FocusCoordinates& at, std::string_view tty_path);

core::InjectionOutcome focus(const core::SessionKey& key, std::optional<std::string> expected_tty,
                             const exec::CommandRunner& runner);

}  // namespace tarnwick::transports::apple_terminal
