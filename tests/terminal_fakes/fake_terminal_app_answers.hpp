#pragma once
// The fake osascript's answers to the Terminal.app programs, from the scenario's
// "terminal" entry:
//   {"windows": [{"id": "12", "name": "build",
//                 "tabs": [{"tty": "/dev/pts/3", "processes": "bash", "contents": "...",
//                           "history": "..."}]}],
//    "output": "..."          printed as it is in place of the windows' records,
//    "focus_answer": "ok"}    what a focus of a tab that holds its tty prints
//   "terminal-scan"   prints the scan program's records for the windows;
//   "terminal-focus"  extra = window id, tab index, tty path: a window or tab that is
//                     not there fails as osascript does (exit 1); a tab whose tty is
//                     another prints "moved"; otherwise records "{window}:{tab}" as the
//                     tab in front (NAME.front) and prints the focus answer.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

// The exit code when `action` is a Terminal.app action; none otherwise.
std::optional<int> answer_terminal_app(const nlohmann::json& scenario, const std::string& action,
                                       const std::vector<std::string>& extra,
                                       const std::string& self);

}  // namespace tarnwick::testing
