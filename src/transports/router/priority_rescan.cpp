/*
 * Asks the core for one scan after another, blocking on each. A failed remote request is only
 * logged and the local ones are still tried.
 */
#include "src/transports/router/priority_rescan.hpp"

#include <thread>

#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::router {

void request_remote_scan(ScanRequester& requester) {
  if (!requester.request_remote_scan())
    support::diag("the remote tmux scan could not be requested");
}

void run_priority_rescan(ScanRequester& requester) {
  request_remote_scan(requester);
  for (core::Transport transport : rescanned_transports()) {
    if (!requester.request_priority_scan(transport)) {
      support::diag("the pre-HUD re-validation scan could not be requested");
      return;
    }
  }
}

void request_priority_rescan(std::shared_ptr<ScanRequester> requester) {
  // The thread holds its own share of the requester, so the caller may let go of its share at
  // once.
  std::thread([requester = std::move(requester)] {
    support::set_current_thread_name("tarnwick-rescan");
    run_priority_rescan(*requester);
  }).detach();
}

}  // namespace tarnwick::transports::router
