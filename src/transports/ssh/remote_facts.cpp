#include "src/transports/ssh/remote_facts.hpp"

#include "core/model/socket_ref.hpp"
#include "src/transports/tmux/pane_listing.hpp"

namespace tarnwick::transports::ssh {

ScanSections split_scan_output(std::string_view output) {
  std::string_view window = output.substr(0, kMaxScanOutputBytes);
  ScanSections sections;
  std::string_view pane_part = window;
  auto separator = window.rfind("\x1d\n");
  if (separator != std::string_view::npos) {
    pane_part = window.substr(0, separator);
    std::string_view processes = window.substr(separator + 2);
    if (!processes.empty() && output.size() <= kMaxScanOutputBytes) sections.processes = processes;
  }
  auto first_row = pane_part.find('\x1e');
  if (first_row != std::string_view::npos) sections.panes = pane_part.substr(first_row);
  return sections;
}

std::vector<core::RemoteSessionFact> remote_facts(std::string_view output, std::string_view alias,
                                                  const std::optional<std::string>& identity) {
  ScanSections sections = split_scan_output(output);
  core::SocketRef socket = core::SocketRef::with_container_label("default", alias);
  // Each fact keeps its fresh agent value (kind and status unknown): no agent is judged
  // from the host's process table yet, and the remote pane's screen is never read.
  std::vector<core::RemoteSessionFact> facts;
  for (auto& fact : tmux::facts_from(sections.panes, socket)) {
    facts.push_back(core::RemoteSessionFact{std::move(fact), std::string(alias), identity});
  }
  return facts;
}

}  // namespace tarnwick::transports::ssh
