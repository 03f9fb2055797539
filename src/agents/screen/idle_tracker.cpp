#include "src/agents/screen/idle_tracker.hpp"

#include <ratio>
#include <type_traits>

namespace tarnwick::agents {

void IdleTracker::retain_discovered(const std::unordered_set<std::string>& keys) {
  std::erase_if(entries_, [&](const auto& entry) { return !keys.contains(entry.first); });
}

std::optional<std::uint64_t> IdleTracker::unchanged_for_ms(const std::string& key,
                                                           const std::string& text,
                                                           support::MonotonicInstant now) {
  auto [entry, inserted] = entries_.try_emplace(key, IdleEntry{text, now});
  if (inserted) return std::nullopt;
  if (entry->second.text != text) {
    entry->second = IdleEntry{text, now};
    return 0;
  }
  if (now <= entry->second.changed_at) return 0;
  // Taken apart as unsigned tick counts, so that even the widest span subtracts without
  // overflow; in whole milliseconds it always fits.
  static_assert(std::is_same_v<support::MonotonicInstant::period, std::nano>);
  const std::uint64_t nanoseconds =
      static_cast<std::uint64_t>(now.time_since_epoch().count()) -
      static_cast<std::uint64_t>(entry->second.changed_at.time_since_epoch().count());
  return nanoseconds / 1'000'000;
}

}  // namespace tarnwick::agents
