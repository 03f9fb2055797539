#pragma once
// How long each pane's normalised screen has stayed the same, across observation
// passes. Belongs to one observer, which one pass at a time holds; no locks.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "support/clock.hpp"

namespace tarnwick::agents {

struct IdleEntry {
  std::string text;                      // the normal form last seen
  support::MonotonicInstant changed_at;  // when that text was stored
};

class IdleTracker {
 public:
  // Drops every pane whose key is not in `keys`: a pane that leaves a scan loses its
  // history.
  void retain_discovered(const std::unordered_set<std::string>& keys);

  // Records the pane's normal form at `now`. None on the pane's first observation; 0
  // when the text changed; otherwise the whole milliseconds since it last changed (0
  // when `now` is earlier, the largest count when too many to hold).
  std::optional<std::uint64_t> unchanged_for_ms(const std::string& key, const std::string& text,
                                                support::MonotonicInstant now);

  const std::unordered_map<std::string, IdleEntry>& entries() const { return entries_; }

 private:
  std::unordered_map<std::string, IdleEntry> entries_;
};

}  // namespace tarnwick::agents
