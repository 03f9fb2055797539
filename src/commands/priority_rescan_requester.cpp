/*
 * Builds a fresh requester around the given core handle at each call, so none is shared between
 * callers.
 */
#include "src/commands/priority_rescan_requester.hpp"

#include "src/transports/core_scan_requester.hpp"

namespace tarnwick::commands {

ScanRequesterFor core_scan_requester() {
  return [](const core::CoreHandle& core) -> std::shared_ptr<transports::router::ScanRequester> {
    return std::make_shared<transports::CoreScanRequester>(core);
  };
}

}  // namespace tarnwick::commands
