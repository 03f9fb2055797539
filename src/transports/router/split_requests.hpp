#pragma once
// Splits the core's queue of one request kind onto one queue per transport, without
// ever waiting: a lane that is slow, busy or gone holds up neither the core nor another
// transport. A request that finds no room is dropped with one line, and the core's own
// deadline for it settles it.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "core/model/sessions/scan_request.hpp"
#include "core/model/sessions/transport.hpp"
#include "src/transports/router/transport_queues.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/concurrency/bounded_queue.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::router {

// Requests one transport's queue holds before further ones are dropped.
inline constexpr std::size_t kTransportQueueCapacity = 8;

// The transport each kind of request is meant for.
core::Transport scan_transport(const core::ScanRequest& request);
core::Transport probe_transport(const core::ProbeRequest& request);
core::Transport act_transport(const core::ActRequest& request);  // the target's, for every act

// The router's lines, one per dropped request.
void report_no_adapter();
void report_queue_unavailable();

// Takes over the core's queue of one request kind and starts the routing thread, which
// runs until that queue ends and then closes the seven transport queues (each lane
// still gets what was queued for it). Returns their receiving ends.
template <typename T>
TransportQueues<T> split_requests(std::shared_ptr<support::BoundedQueue<T>> core_queue,
                                  std::function<core::Transport(const T&)> select) {
  using Queue = support::BoundedQueue<T>;
  // By transport ordinal; muxy has no queue.
  std::array<std::shared_ptr<Queue>, core::kTransportCount> queues;
  auto make = [&](core::Transport transport) {
    auto queue = std::make_shared<Queue>(kTransportQueueCapacity);
    queues[core::ordinal(transport)] = queue;
    return LaneReceiver<T>(queue);
  };
  using core::Transport;
  TransportQueues<T> receivers{make(Transport::Tmux),          make(Transport::Ghostty),
                               make(Transport::AppleTerminal), make(Transport::Iterm2),
                               make(Transport::Cmux),          make(Transport::DetectOnly),
                               make(Transport::SshTmux)};

  std::thread([core_queue = std::move(core_queue), select = std::move(select), queues] {
    support::set_current_thread_name("tarnwick-router");
    while (std::optional<T> request = core_queue->receive()) {
      const auto& queue = queues[core::ordinal(select(*request))];
      if (!queue) {
        report_no_adapter();
      } else if (queue->try_send(std::move(*request)) != support::TrySend::Sent) {
        report_queue_unavailable();
      }
    }
    core_queue->close();
    for (const auto& queue : queues) {
      if (queue) queue->close();
    }
  }).detach();
  return receivers;
}

}  // namespace tarnwick::transports::router
