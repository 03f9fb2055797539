#pragma once
// Reading the iTerm2 scan program's output (scan_program.hpp): the records become
// session facts, and each unusable record a failed pseudo-socket of its own, so that
// one bad session never hides the others.
//
// Socket references of the scan: "iterm2://w{window}t{tab}" labelled "w{window}t{tab}"
// for the sessions of one tab; "iterm2://transport" labelled "iTerm2" when the whole
// run timed out or failed; "iterm2://permission" when no Apple event may be sent;
// "iterm2://failed/{label}" for one unusable record.
//
// Threading: blocking where a record needs the process table (a pane's pid from its tty, the
// application search); the reader belongs to the caller.

#include <chrono>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/sessions/scan_result.hpp"
#include "core/model/sessions/session_fact.hpp"
#include "core/model/sessions/socket_outcome.hpp"
#include "platform/process_info.hpp"
#include "src/exec/bounded.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::iterm2 {

// A session, or a failed pseudo-socket.
using ParsedRecord = std::variant<core::SessionFact, core::SocketOutcome>;

// "iterm2://failed/{label}" labelled {label}.
core::SocketRef failed_socket(std::string_view label);

// Record `n` (its place among the non-empty records). Never fails: a record that does
// not read becomes a failed pseudo-socket naming why.
ParsedRecord classify_record(
    std::size_t n, std::string_view record, platform::ProcessInfo& processes,
    const platform::TerminalProcessLines& terminal_lines = platform::terminal_process_lines);

// Every non-empty record of the output, in order.
std::vector<ParsedRecord> parse_records(
    std::string_view output, platform::ProcessInfo& processes,
    const platform::TerminalProcessLines& terminal_lines = platform::terminal_process_lines);

// The scan's result from the osascript run: facts and outcomes of the records, or the
// timed-out or failed transport outcome, or the mark of a missing osascript.
// `terminal_lines` finds the process of a record that names only its tty.
core::ScanResult interpret(
    const exec::Bounded& run, core::ScanEpoch epoch, const support::ClockPort& clock,
    platform::ProcessInfo& processes,
    const platform::TerminalProcessLines& terminal_lines = platform::terminal_process_lines);

}  // namespace tarnwick::transports::iterm2
