#pragma once
// Test helper: the built program started from a command, with page clients of its main,
// launcher and HUD windows once it answers commands; calls that must succeed, launcher
// rows chosen as a user chooses them, and a Drop of a new capture delivered to a pane.
// Owned by the test's thread.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick::testing {

struct ProgramPages {
  // Starts `command` (the program and its arguments, as RunningProgram takes them) and
  // connects to its pages; `main` stays empty, with a failure, when the windows were not
  // all listed.
  explicit ProgramPages(const std::vector<std::string>& command);

  // Calls `command` on `page`; its value, or null with a failure when it did not succeed.
  support::Json call(PageClient& page, const std::string& command, support::Json args,
                     std::chrono::seconds deadline = std::chrono::seconds(30));
  // Chooses the launcher's row `row` of the item "tarnwick".
  void choose(const std::string& row);
  // Chooses "Capture and Drop", delivers the Drop it begins to the session `key`, attached
  // only, and waits until it settles; the Drop's id, empty (with a failure) when none began.
  std::string deliver(const support::Json& key);

  RunningProgram program;
  std::optional<PageClient> main;
  std::optional<PageClient> launcher;
  std::optional<PageClient> hud;
};

}  // namespace tarnwick::testing
