/*
 * Keeps a table of applications by process id, with per-application switches that let a caller
 * script failures. Each method holds the one mutex for its whole body and none calls another,
 * which would deadlock on this non-recursive lock. Look-ups hand out copies, so a result does not
 * follow later changes. Adding an active application and activating one both clear the other
 * active flags, so at most one entry is active.
 */
#include "platform/running_applications.hpp"

namespace tarnwick::platform {

std::optional<RunningApplication> InProcessApplications::find(std::int32_t pid) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(pid);
  // A missed entry looks just like an absent one here, while `list`, `frontmost` and `activate`
  // still see it.
  if (found == entries_.end() || found->second.missed_by_lookup) return std::nullopt;
  return found->second.application;
}

void InProcessApplications::unhide(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(pid);
  if (found != entries_.end()) found->second.application.hidden = false;
}

bool InProcessApplications::activate(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(pid);
  if (found == entries_.end()) return false;
  // Counted before the refusal is looked at, so refused requests count too; a request for an
  // unknown id does not.
  ++found->second.activations;
  if (found->second.refuses) return false;
  for (auto& [id, entry] : entries_) entry.application.active = id == pid;
  found->second.application.hidden = false;
  return true;
}

std::optional<RunningApplication> InProcessApplications::frontmost() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_) {
    if (entry.application.active) return entry.application;
  }
  return std::nullopt;
}

std::vector<RunningApplication> InProcessApplications::list() const {
  std::lock_guard lock(mutex_);
  std::vector<RunningApplication> applications;
  applications.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) applications.push_back(entry.application);
  return applications;
}

void InProcessApplications::add(RunningApplication application) {
  std::lock_guard lock(mutex_);
  if (application.active) {
    for (auto& [id, entry] : entries_) entry.application.active = false;
  }
  // Only the application part is assigned, so replacing an entry keeps its refusal, its missed
  // look-up and its activation count. A new id starts with the defaults.
  entries_[application.pid].application = std::move(application);
}

void InProcessApplications::remove(std::int32_t pid) {
  // The switches and the count go with the entry, so adding the same id again starts afresh.
  std::lock_guard lock(mutex_);
  entries_.erase(pid);
}

// An unknown id is ignored, so the application has to be added first; the same holds for
// `miss_lookup`.
void InProcessApplications::refuse_activation(std::int32_t pid, bool refuse) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(pid);
  if (found != entries_.end()) found->second.refuses = refuse;
}

int InProcessApplications::activations(std::int32_t pid) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(pid);
  return found == entries_.end() ? 0 : found->second.activations;
}

void InProcessApplications::miss_lookup(std::int32_t pid, bool miss) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(pid);
  if (found != entries_.end()) found->second.missed_by_lookup = miss;
}

}  // namespace tarnwick::platform
