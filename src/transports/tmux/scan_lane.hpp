#pragma once
// The tmux scan lane: answers the core's tmux scan requests. Each scan finds the user's
// tmux sockets, plans which to ask, asks them a few at a time (clients and panes in one
// call each), lets agent observation judge the panes and reports the result.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/model/sessions/scan_request.hpp"
#include "core/model/sessions/scan_result.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/exec/command_runner.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "src/transports/tmux/adapter_env.hpp"
#include "src/transports/tmux/discover_sockets.hpp"
#include "src/transports/tmux/drain_gate.hpp"
#include "src/transports/tmux/own_paste_buffers.hpp"
#include "src/transports/tmux/socket_directory.hpp"
#include "src/transports/tmux/suppression_cache.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::tmux {

// Hands one scan report to the core: the request's token and revision and the result.
// False when the core's queue is closed; the lane then ends.
using ScanReporter =
    std::function<bool(std::uint64_t token, std::uint64_t revision, core::ScanResult result)>;

// What the lane keeps from one scan to the next. Belongs to the lane's thread alone.
class TmuxScanLane {
 public:
  // Without an observer the lane builds the application's own (for_process_env).
  // `own_buffers` are the act lane's, whose undeleted buffers the lane deletes again.
  TmuxScanLane(std::shared_ptr<const support::ClockPort> clock,
               std::shared_ptr<SocketDirectory> socket_directory, AdapterEnv env,
               exec::CommandRunner runner = exec::system_command_runner(),
               std::optional<agents::AgentObserver> observer = std::nullopt,
               std::shared_ptr<OwnPasteBuffers> own_buffers = std::make_shared<OwnPasteBuffers>());

  // One scan for a tmux request.
  core::ScanResult scan_once(const core::ScanRequest& request);

  // Deletes the paste buffers left on the servers the last scan reached: those of runs
  // that no longer run, looked for on each server at its first scan and every
  // kLeftBufferLookPeriod after (at its next scan while tmux did not confirm a deletion);
  // and at every scan those of this run whose deletion after their paste tmux did not
  // confirm. Each deletion is said in the diagnostic log.
  void delete_left_paste_buffers();

  // Another run on the server may be killed mid-paste at any time: its buffer is looked
  // for this often, one list-buffers call per server, not at every scan.
  static constexpr std::chrono::seconds kLeftBufferLookPeriod{20};

 private:
  std::shared_ptr<const support::ClockPort> clock_;
  std::shared_ptr<SocketDirectory> socket_directory_;
  AdapterEnv env_;
  exec::CommandRunner runner_;
  SuppressionCache suppression_;
  DrainGate drain_gate_;
  agents::AgentObserver observer_;
  // The folders and sockets discovery passed over, already said in the diagnostic log.
  std::set<std::pair<std::string, PassedOverReason>> said_passed_over_;
  // Per socket whose server answered with pane rows that could not be read, as said in
  // the diagnostic log: how many, and the version they gave.
  std::map<std::string, std::pair<std::size_t, std::string>> said_unreadable_;
  // The tmux program, the sockets the last scan listed and that scan's budget per call.
  std::string program_;
  std::vector<std::string> listed_;
  std::chrono::nanoseconds unit_budget_{};
  std::shared_ptr<OwnPasteBuffers> own_buffers_;
  // Per server looked at for left paste buffers: when to look again.
  std::map<std::string, support::MonotonicInstant> next_buffer_looks_;
  // The left buffers (socket, name) whose failed deletion was said in the diagnostic log.
  std::set<std::pair<std::string, std::string>> said_undeleted_;
};

// The lane's loop: one request at a time until the queue ends or the core's queue is
// closed. A request for another transport is logged and left unanswered.
void run_adapter(router::LaneReceiver<core::ScanRequest> requests, const ScanReporter& report,
                 TmuxScanLane lane);

}  // namespace tarnwick::transports::tmux
