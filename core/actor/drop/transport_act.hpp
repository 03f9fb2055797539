#pragma once
// Handing acts to the terminal adapters: the act queue's sending end never waits; a
// request that finds no room or no listener is reported to the caller, which fails the
// Drop.

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/acts_and_probes/act_request.hpp"
#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::core {

using ActQueue = support::BoundedQueue<ActRequest>;

struct TransportHandOver {
  enum class Kind { Accepted, Full, Closed };
  Kind kind = Kind::Closed;
  std::uint64_t token = 0;  // the token the queue took, when accepted

  bool operator==(const TransportHandOver&) const = default;
};

// Puts the request on the queue without waiting.
TransportHandOver hand_over(ActQueue& queue, ActRequest request);

// An Enter act for the target, with no expected terminal device.
TransportHandOver send_enter(ActQueue& queue, const SessionKey& target, TransportActKind kind,
                             std::uint64_t token);
// A focus act for the target.
TransportHandOver focus(ActQueue& queue, const SessionKey& target, TransportActKind kind,
                        std::uint64_t token);
// A focus act that expects the pane on the given terminal device (a session jump).
TransportHandOver focus_expecting(ActQueue& queue, const SessionKey& target,
                                  const std::optional<std::string>& expected_tty,
                                  TransportActKind kind, std::uint64_t token);

}  // namespace tarnwick::core
