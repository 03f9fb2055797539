/*
 * Hands a focus act to the act queue, turns the queue's answer into the token or a sentence for
 * the caller, and gives the time a focus may take on a transport.
 */
#include "core/actor/browse/browse_jump.hpp"

#include "core/actor/drop_handlers/drop_orchestration.hpp"

namespace tarnwick::core {

support::Result<std::uint64_t, std::string> BrowseJump::dispatch(ActQueue& queue,
                                                                 std::uint64_t token) const {
  const TransportHandOver handed =
      focus_expecting(queue, key, expected_tty, TransportActKind::Focus, token);
  switch (handed.kind) {
    case TransportHandOver::Kind::Accepted:
      // An acceptance counts only with the token that was sent, because the act's report is
      // matched by it.
      if (handed.token == token) return token;
      return support::unexpected(
          std::string("Tarnwick's transport acknowledged a different request."));
    case TransportHandOver::Kind::Full:
      return support::unexpected(std::string("Tarnwick's transport had no room for the request."));
    case TransportHandOver::Kind::Closed:
      break;
  }
  return support::unexpected(std::string("Tarnwick has no transport listening."));
}

std::chrono::nanoseconds focus_span_for(Transport transport) {
  return transport == Transport::Tmux ? kTmuxFocusSpan : kFocusSpan;
}

}  // namespace tarnwick::core
