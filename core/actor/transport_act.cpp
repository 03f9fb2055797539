/*
 * Builds an Enter or focus request and offers it to the act queue once, turning the queue's answer
 * into a hand-over result. The senders differ only in the work and the expected terminal device
 * they fill in; all of them go through hand_over, which returns the request's token on acceptance
 * and 0 otherwise.
 */
#include "core/actor/transport_act.hpp"

namespace tarnwick::core {

ActHandOver hand_over(ActQueue& queue, ActRequest request) {
  // Copied out first, because the request is given up to the queue by the move below.
  const std::uint64_t token = request.token;
  switch (queue.try_send(std::move(request))) {
    case support::TrySend::Sent:
      return {ActHandOver::Kind::Accepted, token};
    case support::TrySend::Full:
      return {ActHandOver::Kind::Full, 0};
    case support::TrySend::Closed:
      return {ActHandOver::Kind::Closed, 0};
  }
  return {ActHandOver::Kind::Closed, 0};
}

ActHandOver send_enter(ActQueue& queue, const SessionKey& target, TransportActKind kind,
                       std::uint64_t token) {
  return hand_over(queue, ActRequest{std::nullopt, EnterWork{}, target, token, kind});
}

ActHandOver focus(ActQueue& queue, const SessionKey& target, TransportActKind kind,
                  std::uint64_t token) {
  return hand_over(queue, ActRequest{std::nullopt, FocusWork{}, target, token, kind});
}

ActHandOver focus_expecting(ActQueue& queue, const SessionKey& target,
                            const std::optional<std::string>& expected_tty, TransportActKind kind,
                            std::uint64_t token) {
  return hand_over(queue, ActRequest{expected_tty, FocusWork{}, target, token, kind});
}

}  // namespace tarnwick::core
