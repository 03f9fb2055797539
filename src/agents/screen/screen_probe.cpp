/*
 * Runs tmux capture-pane through the probe's runner and translates how the run ended into a
 * CaptureOutcome. Output is kept on success alone; another exit keeps the first error line and the
 * code.
 */
#include "src/agents/screen/screen_probe.hpp"

#include <string_view>

#include "support/text.hpp"

namespace tarnwick::agents {
namespace {

// The first line of the error output (a blank one too), trimmed of white space.
std::string first_error_line(std::string_view text) {
  // Without a line feed, find gives npos and substr takes the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(support::trim_white_space(line));
}

}  // namespace

CaptureOutcome ScreenProbe::capture(const std::string& socket, const std::string& pane) const {
  exec::Bounded run = runner(
      *program, {"-f", "/dev/null", "-S", socket, "capture-pane", "-p", "-e", "-J", "-t", pane},
      std::nullopt, timeout);
  struct Judge {
    // A reference, so that the output can be moved out of `run` rather than copied.
    exec::Bounded& run;
    CaptureOutcome operator()(const exec::Exited& exited) const {
      if (exited.success) return {CaptureOutcome::Screen{std::move(run.stdout)}};
      return {CaptureOutcome::Exited{first_error_line(run.stderr), exited.code}};
    }
    CaptureOutcome operator()(const exec::SpawnFailed& failed) const {
      return {CaptureOutcome::SpawnFailed{failed.kind}};
    }
    CaptureOutcome operator()(const exec::TimedOut&) const { return {CaptureOutcome::TimedOut{}}; }
    CaptureOutcome operator()(const exec::WaitFailed&) const {
      return {CaptureOutcome::WaitFailed{}};
    }
  };
  // Judge has no catch-all, so a new kind of outcome does not compile until it is handled here.
  return std::visit(Judge{run}, run.outcome);
}

}  // namespace tarnwick::agents
