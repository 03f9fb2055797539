#pragma once
// An order to scan one transport, as the core hands it to the scan lanes through the
// request router. The lane answers with a scan report carrying the same token and
// revision, and a result carrying the same transport and epoch.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/sessions/scan_result.hpp"
#include "core/model/sessions/transport.hpp"

namespace tarnwick::core {

struct ScanRequest {
  Transport transport = Transport::Tmux;
  ScanEpoch epoch = 0;
  std::uint64_t token = 0;                // the port request token, returned unchanged
  std::uint64_t revision = 0;             // the snapshot revision when the scan was dispatched
  std::vector<std::string> socket_paths;  // the tmuxSocketPaths setting
  std::vector<std::string> excluded_socket_paths;  // the tmuxExcludedSocketPaths setting
  std::chrono::nanoseconds unit_budget{0};         // the time one socket (or application) may take
  bool automation_ticket = false;                  // a granted Automation ticket was redeemed

  bool operator==(const ScanRequest&) const = default;
};

// The time one unit of a transport's scan may take: 2 s for iTerm2, Terminal.app and
// Ghostty, 800 ms for every other transport.
std::chrono::nanoseconds scan_unit_budget(Transport transport);

}  // namespace tarnwick::core
