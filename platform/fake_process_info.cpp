/*
 * Keeps a mutex-guarded table of process records and readers that each hold a private snapshot of
 * it. A reader answers from its snapshot alone, so a change to the table shows only after the next
 * refresh or refresh_all.
 */
#include "platform/fake_process_info.hpp"

namespace tarnwick::platform {

void FakeProcessTable::set(ProcessRecord record) {
  std::lock_guard lock(mutex_);
  records_[record.pid] = std::move(record);
}

void FakeProcessTable::remove(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  records_.erase(pid);
}

std::optional<ProcessRecord> FakeProcessTable::find(std::uint32_t pid) const {
  std::lock_guard lock(mutex_);
  auto found = records_.find(pid);
  if (found == records_.end()) return std::nullopt;
  return found->second;
}

std::vector<ProcessRecord> FakeProcessTable::all() const {
  std::lock_guard lock(mutex_);
  std::vector<ProcessRecord> records;
  for (const auto& [pid, record] : records_) records.push_back(record);
  return records;
}

int FakeProcessTable::refreshes_of(std::uint32_t pid) const {
  std::lock_guard lock(mutex_);
  auto found = refreshes_.find(pid);
  return found == refreshes_.end() ? 0 : found->second;
}

void FakeProcessTable::count_refresh(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  ++refreshes_[pid];
}

// Locks the table anew for each call, so one refresh may mix rows from before and after a
// concurrent change. Pids not listed keep their earlier rows.
void FakeProcessInfo::refresh(std::span<const std::uint32_t> pids) {
  for (std::uint32_t pid : pids) {
    table_->count_refresh(pid);
    if (auto record = table_->find(pid)) {
      known_[pid] = std::move(*record);
    } else {
      // Without this, process() would go on reporting a process that has left the table.
      known_.erase(pid);
    }
  }
}

// Clearing first drops exited processes; the per-pid refresh counts stay as they are.
void FakeProcessInfo::refresh_all() {
  known_.clear();
  for (auto& record : table_->all()) known_[record.pid] = std::move(record);
}

std::vector<ProcessRecord> FakeProcessInfo::processes() const {
  std::vector<ProcessRecord> records;
  for (const auto& [pid, record] : known_) records.push_back(record);
  return records;
}

std::optional<ProcessRecord> FakeProcessInfo::process(std::uint32_t pid) const {
  auto found = known_.find(pid);
  if (found == known_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tarnwick::platform
