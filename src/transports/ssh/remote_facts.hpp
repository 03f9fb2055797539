#pragma once
// Reading the output of the remote scan script: pane rows, a separator line, then the
// host's process table.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/sessions/remote_session_fact.hpp"

namespace tarnwick::transports::ssh {

// Only this much of the script's output is read.
inline constexpr std::size_t kMaxScanOutputBytes = 4 * 1024 * 1024;

struct ScanSections {
  // From the first ASCII 30 up to the separator line; empty when there is no pane row.
  // Text printed before the rows (a login banner) is left out.
  std::string_view panes;
  // The process table after the separator line; none when it is empty or the output
  // was cut short.
  std::optional<std::string_view> processes;
};

// Splits the output at the last "ASCII 29, line feed" within the first 4 MiB.
ScanSections split_scan_output(std::string_view output);

// One fact per usable pane row, in row order, each carrying the alias and the identity.
// The panes belong to the host's default tmux server, labelled with the alias. Each
// pane's agent is found in the host's process table; without one, no agent is known.
std::vector<core::RemoteSessionFact> remote_facts(std::string_view output, std::string_view alias,
                                                  const std::optional<std::string>& identity);

}  // namespace tarnwick::transports::ssh
