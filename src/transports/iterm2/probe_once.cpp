/*
 * Looks once at a single iTerm2 session and reports a pane reading, a foreground reading and the
 * monotonic time at which the look ended. Control runs from the osascript call through the parse
 * of its reply to the ps lines of the session's tty, and one deadline fixed at the start is
 * consulted along the way. The parsed fields are the shared state: the ps stage fills in their
 * command before they are judged against the process table. Each early exit goes through one
 * lambda, which builds both readings from nothing.
 */
#include "src/transports/iterm2/probe_once.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/actor/drop/foreground_reading.hpp"
#include "src/exec/first_line.hpp"
#include "src/transports/iterm2/probe_fields.hpp"
#include "src/transports/iterm2/probe_program.hpp"
#include "src/transports/lane/osascript_argv.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The cast cuts toward zero, so 1,999,999 ns shows as 1 ms and a remainder under one millisecond
// is logged as 0.
long long probe_ms(nanoseconds span) {
  return std::chrono::duration_cast<milliseconds>(span).count();
}

bool probe_text_blank(std::string_view text) { return support::trim_white_space(text).empty(); }

// The reply without its trailing carriage returns and line feeds.
std::string_view without_line_ends(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Why a probe run gave no fields.
std::string probe_unread_reason(const exec::Bounded& run, std::string_view output) {
  // Tested ahead of the general failure so that a timeout keeps its own wording.
  if (std::holds_alternative<exec::TimedOut>(run.outcome)) return "the probe script timed out";
  if (!run.succeeded()) {
    // A failed run with no reason, or a blank one, falls through to the stderr and field-count
    // messages below.
    if (auto reason = run.failure_reason(); reason && !probe_text_blank(*reason)) {
      return fmt::format("the probe script failed ({})", *reason);
    }
  }
  if (!probe_text_blank(run.stderr)) {
    return fmt::format("the probe script wrote to stderr ({})", exec::first_line(run.stderr));
  }
  // Separators plus one: a reply with four of them counts as 5 fields, and an empty reply as 1.
  const auto fields = std::count(output.begin(), output.end(), '\x1f') + 1;
  return fmt::format("the probe reply did not name the session ({} fields)", fields);
}

}  // namespace

lane::ProbeObservation probe_once(bool authorised, const std::string& guid,
                                  const std::string& expected_command, nanoseconds budget,
                                  const LaneEquipment& with) {
  const support::ClockPort& clock = *with.clock;
  // The clock is read when the lambda is called, so the stamp is the moment of giving up, not the
  // start of the probe.
  auto nothing_seen = [&] {
    return lane::ProbeObservation{core::read_pane_probe(guid, std::nullopt),
                                  core::read_foreground_state(std::nullopt, expected_command),
                                  clock.monotonic_now()};
  };
  if (!authorised || guid.empty()) return nothing_seen();

  // Fixed before osascript starts, so its run is charged to the same budget: 1500 ms spent out of
  // 2000 leaves 500 for the ps check.
  const auto deadline = support::later_by(clock.monotonic_now(), budget);
  // Clamped at zero because the checks below compare for equality with zero; a negative remainder
  // would pass them as time left.
  auto time_left = [&] { return std::max(nanoseconds(0), deadline - clock.monotonic_now()); };
  // The GUID travels as an argument, read by the program as item 1 of argv, and so is not spliced
  // into the script text.
  const exec::Bounded run = with.runner(
      with.osascript, lane::osascript_argv(probe_program(), {guid}), std::nullopt, budget);
  const std::string output = support::to_valid_utf8(run.stdout);

  std::optional<Iterm2ProbeFields> fields;
  // A run that succeeds but writes to stderr is not parsed; it is reported as unread.
  if (run.succeeded() && probe_text_blank(run.stderr)) {
    // Finding the pid reads the tty's processes too, while the budget lasts.
    fields = parse_iterm2_probe_fields(guid, without_line_ends(output),
                                       [&](std::string_view tty) -> std::optional<std::uint32_t> {
                                         // With the budget gone the pid stays unresolved and the
                                         // parse goes on without it.
                                         if (time_left() == nanoseconds(0)) return std::nullopt;
                                         return lane::pid_on_tty(tty, with.terminal_lines);
                                       });
  }
  if (!fields) {
    support::diag("an iTerm2 probe could not read the session: " +
                  probe_unread_reason(run, output));
    return nothing_seen();
  }

  std::optional<std::string> ps_output;
  const std::string_view tty = support::trim_white_space(fields->tty);
  if (!tty.empty()) {
    // Read once, so that the check and the logged figure speak of the same remainder.
    const nanoseconds left = time_left();
    const auto spent = [&] {
      support::diag(
          fmt::format("an iTerm2 probe timed out before its ps check ({} ms left of {} ms)",
                      probe_ms(left), probe_ms(budget)));
      return nothing_seen();
    };
    if (left == nanoseconds(0)) return spent();
    if (auto lines = with.terminal_lines(tty)) {
      // Kept even when no foreground command is found in it, since the foreground reading below
      // works from the lines themselves. It stays unset when the tty is blank or its read fails.
      ps_output = support::to_valid_utf8(*lines);
      if (auto command = lane::foreground_comm_from_ps(*ps_output)) fields->command = *command;
    }
  }
  const core::ForegroundReading foreground =
      core::read_foreground_state(ps_output, expected_command);

  auto processes = with.processes();
  // Must follow the ps stage, which may have replaced the command in these fields.
  core::ProbeReading reading = iterm2_probe_reading(guid, *fields, *processes);
  // An unavailable pane reading is logged but still returned, together with whatever the
  // foreground check found.
  if (std::holds_alternative<core::ProbeReading::Unavailable>(reading.value)) {
    support::diag(fmt::format(
        "an iTerm2 probe found the session but could not read its process (tty empty: {}, pid "
        "unresolved: {})",
        probe_text_blank(fields->tty), probe_text_blank(fields->pid)));
  }
  return lane::ProbeObservation{std::move(reading), foreground, clock.monotonic_now()};
}

}  // namespace tarnwick::transports::iterm2
