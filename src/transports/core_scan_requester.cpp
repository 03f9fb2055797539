/*
 * Reduces each core reply to whether one arrived, so even a Skipped answer to a priority scan
 * returns true.
 */
#include "src/transports/core_scan_requester.hpp"

namespace tarnwick::transports {

bool CoreScanRequester::request_remote_scan() { return core_.request_remote_scan().has_value(); }

bool CoreScanRequester::request_priority_scan(core::Transport transport) {
  return core_.request_priority_scan(transport).has_value();
}

}  // namespace tarnwick::transports
