#pragma once
// The scan requests of the pre-HUD re-validation, made of the core through its handle.
// Whatever the core answers counts as done; only an unreachable core (the request not
// sent, or its reply dropped) is a failure.
//
// Threading: usable from any thread; each call blocks until the core answers.

#include "core/actor/loop/core_handle.hpp"
#include "src/transports/router/priority_rescan.hpp"

namespace tarnwick::transports {

class CoreScanRequester final : public router::ScanRequester {
 public:
  explicit CoreScanRequester(core::CoreHandle core) : core_(std::move(core)) {}

  bool request_remote_scan() override;
  bool request_priority_scan(core::Transport transport) override;

 private:
  core::CoreHandle core_;
};

}  // namespace tarnwick::transports
