#pragma once
// Reads the chords macOS reserves from the user's symbolic hot-key preferences, through
// plutil converting the property list to JSON. Any failure (no HOME, no plutil, a child
// slower than its deadline, a bad exit, output that is not the expected JSON) gives the
// unknown state and prints nothing: the caller then refuses nothing on macOS's account.
// Blocking (one child process, at most 2 s plus 250 ms for its output): run it on the
// main thread only during setup, otherwise on a worker thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/exec/command_runner.hpp"
#include "src/shortcuts/reserved_state.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::shortcuts {

inline constexpr std::chrono::seconds kPlutilDeadline{2};
inline constexpr std::string_view kSymbolicHotKeysFile =
    "Library/Preferences/com.apple.symbolichotkeys.plist";

// The process's HOME as it is now; none when it is unset.
std::optional<std::string> home_from_environment();

// Where the hot-key list comes from: the plutil program, the runner that starts it, and
// the home folder (asked afresh on every read). As constructed: the application's.
struct ReservedStateSource {
  std::string plutil = "/usr/bin/plutil";
  exec::CommandRunner run = exec::system_command_runner();
  std::function<std::optional<std::string>()> home = home_from_environment;
};

ReservedState read_reserved_state(const ReservedStateSource& source);

// Steps after the child: plutil's standard output to the reserved state.
ReservedState reserved_state_from_plutil_output(std::string_view output);

// One member of "AppleSymbolicHotKeys": the chord it reserves, if it reserves one.
std::optional<ReservedChord> interpret_symbolic_hotkeys(std::string_view key,
                                                        const support::Json& value);

}  // namespace tarnwick::shortcuts
