#include "platform/process_start.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/linux_process_info.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::platform {
namespace {

// A stat line is a few hundred bytes.
constexpr std::size_t kStatLineLimit = 4096;

// What /proc says about the process: its stat line read, or whether it is missing.
struct StatLook {
  std::optional<ProcStat> stat;
  bool missing = false;
};

StatLook look_at(const std::string& path) {
  support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return StatLook{std::nullopt, errno == ENOENT || errno == ESRCH};
  std::string line(kStatLineLimit, '\0');
  ssize_t count = 0;
  do {
    count = ::read(file.get(), line.data(), line.size());
  } while (count < 0 && errno == EINTR);
  // A process that ended between the open and the read has an empty stat.
  if (count <= 0) return StatLook{std::nullopt, count == 0 || errno == ESRCH};
  line.resize(static_cast<std::size_t>(count));
  return StatLook{parse_proc_stat(line), false};
}

}  // namespace

ProcessStart own_process_start() {
  static const ProcessStart own = [] {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const StatLook look = look_at("/proc/self/stat");
    return ProcessStart{pid, look.stat ? look.stat->start_ticks : 0};
  }();
  return own;
}

bool still_runs(const ProcessStart& process) {
  if (process.pid == 0) return false;
  const StatLook look = look_at(fmt::format("/proc/{}/stat", process.pid));
  // Without /proc nothing is missing: it cannot be told.
  if (look.missing) return ::access("/proc/self/stat", R_OK) != 0;
  if (!look.stat) return true;
  if (look.stat->state == 'Z' || look.stat->state == 'X') return false;
  return look.stat->start_ticks == process.start_ticks;
}

}  // namespace tarnwick::platform
