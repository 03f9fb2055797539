/*
 * Attaches the client map to a scan result and moves its facts out. The readers leave moved-from
 * facts behind, so a result can be drained only once.
 */
#include "core/model/sessions/scan_result.hpp"

namespace tarnwick::core {

ScanResult& ScanResult::with_tmux_clients(TmuxClientMap clients) {
  tmux_clients = std::move(clients);
  return *this;
}

std::vector<SessionFact> ScanResult::into_sessions() && {
  if (auto* local = std::get_if<std::vector<SessionFact>>(&sessions)) return std::move(*local);
  return {};
}

std::vector<SessionObservation> ScanResult::into_observations() && {
  std::vector<SessionObservation> observations;
  // The lambda is compiled for each of the three vector types, so a fact keeps its kind inside the
  // observation.
  std::visit(
      [&](auto& facts) {
        observations.reserve(facts.size());
        for (auto& fact : facts) observations.push_back(SessionObservation{std::move(fact)});
      },
      sessions);
  return observations;
}

}  // namespace tarnwick::core
