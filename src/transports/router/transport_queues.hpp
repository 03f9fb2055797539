#pragma once
// The receiving ends of one request kind's seven transport queues, handed out once when
// the router is made. The shell gives each to the lane that serves it, or drops it at
// once where no lane does; a dropped end leaves a closed queue.

#include "src/transports/router/lane_receiver.hpp"

namespace tarnwick::transports::router {

template <typename T>
struct TransportQueues {
  LaneReceiver<T> tmux;
  LaneReceiver<T> ghostty;
  LaneReceiver<T> apple_terminal;
  LaneReceiver<T> iterm2;
  LaneReceiver<T> cmux;
  LaneReceiver<T> detect_only;
  LaneReceiver<T> ssh_tmux;
};

}  // namespace tarnwick::transports::router
