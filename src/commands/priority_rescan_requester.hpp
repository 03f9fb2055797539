#pragma once
// Who asks the core for the pre-HUD re-validation scans on behalf of a command: the
// running application asks through the core handle; a test gives a recorder instead.
// Plain values; any thread.

#include <functional>
#include <memory>

#include "core/actor/loop/core_handle.hpp"
#include "src/transports/router/priority_rescan.hpp"

namespace tarnwick::commands {

using ScanRequesterFor =
    std::function<std::shared_ptr<transports::router::ScanRequester>(const core::CoreHandle&)>;

// The requester that sends the scans to the core through `core`.
ScanRequesterFor core_scan_requester();

}  // namespace tarnwick::commands
