#pragma once
// Test helpers for captures taken through the built program with a desktop's real area
// tool: the windows' pages, the snapshot they see, starting "Capture and Drop" as the
// launcher does, and the captures stored. Called from the test's thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick::testing {

// Polls `holds` until it holds or the deadline passes.
bool eventually(const std::function<bool()>& holds,
                std::chrono::milliseconds deadline = kProgramWait);

// The URLs of the windows `labels` as the program prints them while it starts.
std::map<std::string, std::string> window_urls(RunningProgram& program,
                                               const std::vector<std::string>& labels);

support::Json page_snapshot(PageClient& page);
std::optional<support::Json> page_snapshot_when(
    PageClient& page, const std::function<bool(const support::Json&)>& holds);

// Chooses "Capture and Drop" on the launcher until `tool_waits` says that the area tool
// waits for a selection. While the capture before is still finishing, a request is
// refused at once with its line; it is made again.
void start_capture(RunningProgram& program, PageClient& launcher,
                   const std::function<bool()>& tool_waits);

// The PNG files in the capture store under the XDG cache folder `cache_home`.
std::vector<std::filesystem::path> stored_captures(const std::filesystem::path& cache_home);

// Width and height from a PNG file's header; none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::filesystem::path& file);

}  // namespace tarnwick::testing
