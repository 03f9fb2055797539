/*
 * Supplies the transport selectors for split_requests and the lines its routing thread logs for
 * dropped requests.
 */
#include "src/transports/router/split_requests.hpp"

namespace tarnwick::transports::router {

core::Transport scan_transport(const core::ScanRequest& request) { return request.transport; }

// Probes and acts name their transport through the target, while a scan request holds its own.
core::Transport probe_transport(const core::ProbeRequest& request) {
  return request.target.transport;
}

core::Transport act_transport(const core::ActRequest& request) { return request.target.transport; }

void report_no_adapter() { support::diag("request has no transport adapter"); }

void report_queue_unavailable() {
  support::diag("transport queue unavailable; request will settle on its deadline");
}

}  // namespace tarnwick::transports::router
