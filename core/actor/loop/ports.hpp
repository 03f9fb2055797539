#pragma once
// The bounded queues on which work leaves the core, one per port, each served by one
// adapter task. The core only ever offers work without waiting; the capacities are
// fixed, so a port that is busy refuses at once rather than holding the core up.

#include <cstddef>
#include <memory>

#include "core/actor/loop/store_port.hpp"
#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "core/model/permissions/permission_port.hpp"
#include "core/model/remote_hosts/remote_requests.hpp"
#include "core/model/sessions/scan_request.hpp"
#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::core {

using ScanQueue = support::BoundedQueue<ScanRequest>;
using ProbeQueue = support::BoundedQueue<ProbeRequest>;
using ActQueue = support::BoundedQueue<ActRequest>;
using RemoteCheckQueue = support::BoundedQueue<RemoteCheckRequest>;
using RemoteStageQueue = support::BoundedQueue<RemoteStageRequest>;
using RemoteScanQueue = support::BoundedQueue<RemoteScanRequest>;
using RemoteSweepQueue = support::BoundedQueue<RemoteSweepRequest>;

inline constexpr std::size_t kScanQueueCapacity = 7;
inline constexpr std::size_t kProbeQueueCapacity = 2;
inline constexpr std::size_t kActQueueCapacity = 2;
inline constexpr std::size_t kRemoteCheckQueueCapacity = 32;
inline constexpr std::size_t kRemoteStageQueueCapacity = 32;
inline constexpr std::size_t kRemoteScanQueueCapacity = 1;
inline constexpr std::size_t kRemoteSweepQueueCapacity = 32;

// The nine port queues. The core holds them as senders; the shell hands the same queues
// to the adapters, which receive from them.
struct PortQueues {
  std::shared_ptr<StoreQueue> store;
  std::shared_ptr<ScanQueue> scan;
  std::shared_ptr<ProbeQueue> probe;
  std::shared_ptr<ActQueue> act;
  std::shared_ptr<PermissionQueue> permission;
  std::shared_ptr<RemoteCheckQueue> remote_check;
  std::shared_ptr<RemoteStageQueue> remote_staging;
  std::shared_ptr<RemoteScanQueue> remote_scan;
  std::shared_ptr<RemoteSweepQueue> remote_sweep;

  // Creates the queues in this order with their capacities.
  static PortQueues make();

  StorePort store_port() const { return StorePort(store); }
  PermissionPort permission_port() const { return PermissionPort(permission); }

  // The core is gone: every adapter sees its queue closed once it has taken what is left.
  void close_all() const;
};

// The outcome of handing an act to the act queue.
enum class HandOver { HandedOver, NoRoom, NoListener };

struct ActHandOver {
  HandOver outcome = HandOver::HandedOver;
  std::uint64_t token = 0;  // the request's token, whatever the outcome
};

namespace ports {
// Queues an act without waiting; a request not handed over is dropped.
ActHandOver hand_over(ActQueue& queue, ActRequest request);
}  // namespace ports

}  // namespace tarnwick::core
