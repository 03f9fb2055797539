#pragma once
// The tmux the tests run: the first on the PATH, which is the machine's own or, for a test
// registered for one of the tmux releases, that release (tests/launch/with_own_home); and
// what the tests read of a pane the same way whichever release it is.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "src/exec/run.hpp"

namespace tarnwick::testing {

// Its version as "tmux -V" gives it ("3.8", "3.5a"); empty when it does not say.
inline std::string tmux_on_path_version() {
  using namespace std::chrono_literals;
  const exec::Bounded said = exec::run("tmux", {"-V"}, std::nullopt, 5s);
  std::string_view text = said.stdout;
  constexpr std::string_view kPrefix = "tmux ";
  if (!said.succeeded() || !text.starts_with(kPrefix)) return {};
  text.remove_prefix(kPrefix.size());
  return std::string(text.substr(0, text.find_first_of(" \n")));
}

// The folder to put first on the PATH of another account that is to run the tmux the test
// runs: for a test registered for a tmux release, a copy of that release placed in
// `folder` (one that account can reach) by `releases_script` (scripts/tmux-releases), as
// the build's own folder may be closed to it (a clone in root's home); empty for the
// machine's own tmux. No value when the copy could not be made.
inline std::optional<std::string> tmux_for_other_accounts(const std::string& folder,
                                                          const std::string& releases_script) {
  using namespace std::chrono_literals;
  const char* release = std::getenv("TARNWICK_TEST_TMUX_RELEASE");
  if (release == nullptr || *release == '\0') return std::string();
  const std::string copy = folder + "/tmux-release";
  if (!exec::run(releases_script, {"--place", release, copy}, std::nullopt, 60s).succeeded() ||
      !exec::run("chmod", {"-R", "a+rX", copy}, std::nullopt, 10s).succeeded()) {
    return std::nullopt;
  }
  return copy + "/bin";
}

// A pane's screen as "capture-pane -p -J" prints it, without the blanks after each line's
// end: tmux 3.1 keeps them on a joined line, later releases drop them.
inline std::string without_trailing_blanks(std::string_view captured) {
  std::string screen;
  while (!captured.empty()) {
    const std::size_t feed = captured.find('\n');
    std::string_view line = captured.substr(0, feed);
    screen.append(line.substr(0, line.find_last_not_of(' ') + 1));
    if (feed == std::string_view::npos) break;
    screen.push_back('\n');
    captured.remove_prefix(feed + 1);
  }
  return screen;
}

}  // namespace tarnwick::testing
