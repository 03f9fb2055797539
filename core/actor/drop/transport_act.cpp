/*
 * Builds act requests and offers each one once to the bounded queue, turning the queue's answer
 * into a result for the caller. The three builders differ in the work and the expected terminal
 * device they fill in, and all go through the same hand-over.
 */
#include "core/actor/drop/transport_act.hpp"

namespace tarnwick::core {

TransportHandOver hand_over(ActQueue& queue, ActRequest request) {
  // Copied out before the request is moved into the queue, since the moved-from request should not
  // be read afterwards. A refused request gives token 0.
  const std::uint64_t token = request.token;
  switch (queue.try_send(std::move(request))) {
    case support::TrySend::Sent:
      return {TransportHandOver::Kind::Accepted, token};
    case support::TrySend::Full:
      return {TransportHandOver::Kind::Full, 0};
    case support::TrySend::Closed:
      return {TransportHandOver::Kind::Closed, 0};
  }
  return {TransportHandOver::Kind::Closed, 0};
}

TransportHandOver send_enter(ActQueue& queue, const SessionKey& target, TransportActKind kind,
                             std::uint64_t token) {
  return hand_over(queue, ActRequest{std::nullopt, EnterWork{}, target, token, kind});
}

TransportHandOver focus(ActQueue& queue, const SessionKey& target, TransportActKind kind,
                        std::uint64_t token) {
  return hand_over(queue, ActRequest{std::nullopt, FocusWork{}, target, token, kind});
}

TransportHandOver focus_expecting(ActQueue& queue, const SessionKey& target,
                                  const std::optional<std::string>& expected_tty,
                                  TransportActKind kind, std::uint64_t token) {
  return hand_over(queue, ActRequest{expected_tty, FocusWork{}, target, token, kind});
}

}  // namespace tarnwick::core
