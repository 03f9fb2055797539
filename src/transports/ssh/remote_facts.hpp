#pragma once
// Reading the output of the remote scan script: pane rows, a separator line, the host
// tmux's answer to the guard's check, another separator line, then the host's process
// table. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "core/model/sessions/remote_session_fact.hpp"

namespace tarnwick::transports::ssh {

// Only this much of the script's output is read.
inline constexpr std::size_t kMaxScanOutputBytes = 4 * 1024 * 1024;

struct ScanSections {
  // Up to the separator line before the guard's answer (or, when there is none, before
  // the process table): the pane rows, after whatever a login banner printed.
  std::string_view panes;
  // What the host's tmux printed for the guard's check, between the last two separator
  // lines; none when there is only one.
  std::optional<std::string_view> guard_answer;
  // The process table after the separator line; none when it is empty or the output
  // was cut short.
  std::optional<std::string_view> processes;
};

// Splits the output at the last two "ASCII 29, line feed" within the first 4 MiB.
ScanSections split_scan_output(std::string_view output);

// One fact per usable pane row, in row order, each carrying the alias and the identity,
// and the pane rows that could not be read. The panes belong to the host's default tmux
// server, labelled with the alias. Each pane's agent is found in the host's process
// table; without one, no agent is known. Every fact says whether the server answered the
// guard's check exactly as a tmux that evaluates the guard does, answered otherwise, or
// printed no answer at all.
core::RemoteScanOutcome::Panes remote_facts(std::string_view output, std::string_view alias,
                                            const std::optional<std::string>& identity);

}  // namespace tarnwick::transports::ssh
