/*
 * Keeps one process-wide list of surface ids and the generation last recorded for each, which both
 * functions search by exact, case-sensitive id while holding its mutex.
 */
#include "src/transports/cmux/remembered_targets.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tarnwick::transports::cmux {
namespace {

struct RememberedTargets {
  std::mutex lock;
  std::vector<CmuxTarget> targets;
};

RememberedTargets& remembered_targets() {
  // Allocated on first use and never deleted, so the list and its mutex stay usable for threads
  // that still run while static objects are destroyed at exit.
  static RememberedTargets* const kRememberedTargets = new RememberedTargets;
  return *kRememberedTargets;
}

}  // namespace

void remember_target(std::string_view surface_id, std::optional<AppGeneration> generation) {
  RememberedTargets& remembered = remembered_targets();
  std::lock_guard held(remembered.lock);
  auto entry = std::find_if(remembered.targets.begin(), remembered.targets.end(),
                            [&](const CmuxTarget& t) { return t.surface_id == surface_id; });
  if (entry != remembered.targets.end()) {
    // An empty generation replaces a known one as well: the entry tells what the latest call said,
    // not the best answer so far.
    entry->generation = generation;
  } else {
    remembered.targets.push_back(CmuxTarget{generation, std::string(surface_id)});
  }
}

std::optional<std::optional<AppGeneration>> remembered_generation(std::string_view surface_id) {
  RememberedTargets& remembered = remembered_targets();
  std::lock_guard held(remembered.lock);
  auto entry = std::find_if(remembered.targets.begin(), remembered.targets.end(),
                            [&](const CmuxTarget& t) { return t.surface_id == surface_id; });
  if (entry == remembered.targets.end()) return std::nullopt;
  return entry->generation;
}

}  // namespace tarnwick::transports::cmux
