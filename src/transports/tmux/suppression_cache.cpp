/*
 * Forgets suppressed sockets whose path is absent from the given set; an empty set clears
 * everything.
 */
#include "src/transports/tmux/suppression_cache.hpp"

namespace tarnwick::transports::tmux {

void SuppressionCache::retain_discovered(const std::set<std::string>& discovered) {
  std::erase_if(entries, [&](const auto& entry) { return !discovered.contains(entry.first); });
}

}  // namespace tarnwick::transports::tmux
