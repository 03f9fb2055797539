#pragma once
// A process-information reader over a table the test fills: a refresh copies the
// table's current rows for the asked processes, as the system would report them. Any
// number of readers may share one table, as the readers of one observer share the
// system; the table takes a lock, each reader belongs to one user.

#include <map>
#include <memory>
#include <mutex>

#include "platform/process_info.hpp"

namespace tarnwick::platform {

class FakeProcessTable {
 public:
  explicit FakeProcessTable(std::size_t cpu_count = 1) : cpu_count_(cpu_count) {}

  // Adds or replaces a process.
  void set(ProcessRecord record);
  // The process exits.
  void remove(std::uint32_t pid);
  std::optional<ProcessRecord> find(std::uint32_t pid) const;
  std::vector<ProcessRecord> all() const;
  std::size_t cpu_count() const { return cpu_count_; }
  // How many refreshes have asked about `pid`.
  int refreshes_of(std::uint32_t pid) const;
  void count_refresh(std::uint32_t pid);

 private:
  std::size_t cpu_count_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, ProcessRecord> records_;
  std::map<std::uint32_t, int> refreshes_;
};

class FakeProcessInfo final : public ProcessInfo {
 public:
  explicit FakeProcessInfo(std::shared_ptr<FakeProcessTable> table) : table_(std::move(table)) {}

  void refresh(std::span<const std::uint32_t> pids) override;
  void refresh_all() override;
  std::optional<ProcessRecord> process(std::uint32_t pid) const override;
  std::vector<ProcessRecord> processes() const override;
  std::size_t cpu_count() const override { return table_->cpu_count(); }

 private:
  std::shared_ptr<FakeProcessTable> table_;
  std::map<std::uint32_t, ProcessRecord> known_;
};

}  // namespace tarnwick::platform
