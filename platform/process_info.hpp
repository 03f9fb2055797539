#pragma once
// The process-information reader: what the system knows about chosen processes (name,
// program, parent, start, working directory) and how much CPU they use. A reader keeps
// the figures of its last two refreshes of each process, so usage is measured over the
// time between them. One reader belongs to one user at a time; it takes no locks.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::platform {

struct ProcessRecord {
  std::uint32_t pid = 0;
  std::string name;                       // the short command name
  std::optional<std::string> executable;  // none when the system does not say
  std::optional<std::uint32_t> parent;
  std::int64_t start_time = 0;     // whole seconds since the Unix epoch
  std::optional<std::string> cwd;  // none when the system does not say
  std::optional<std::uint32_t> user;  // the account it runs as; none when the system does not say
  // CPU used between the reader's last two refreshes of this process, in percent of one
  // CPU; 0 after its first refresh.
  double cpu_usage = 0;
  std::uint64_t run_time = 0;              // whole seconds since the process started
  std::uint64_t accumulated_cpu_time = 0;  // CPU time in milliseconds, all threads

  bool operator==(const ProcessRecord&) const = default;
};

// Whether the process runs as the account this program runs as. One the system names no
// account for does not count: a reading that picks among all processes (the smallest pid
// of an application, say) keeps to the user's own with it.
inline bool runs_as_this_user(const ProcessRecord& process) {
  return process.user && *process.user == ::getuid();
}

class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;

  // Reads the current figures of exactly these processes; a process that no longer
  // exists is dropped from the reader. Blocking (reads the system's tables).
  virtual void refresh(std::span<const std::uint32_t> pids) = 0;
  // Reads every process that runs now, and forgets those that no longer do: one fresh
  // snapshot of the whole table. Blocking.
  virtual void refresh_all() = 0;
  // The process as of its last refresh; none when the reader does not know it.
  virtual std::optional<ProcessRecord> process(std::uint32_t pid) const = 0;
  // Every process the reader knows, by pid.
  virtual std::vector<ProcessRecord> processes() const = 0;
  // The number of logical CPUs online when the reader was built.
  virtual std::size_t cpu_count() const = 0;
};

}  // namespace tarnwick::platform
