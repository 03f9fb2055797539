/*
 * Walks from an agent's parent up the process table until a process is recognised as a host. Two
 * callbacks drive the walk shared with the tmux code: one gives the next parent, the other tests a
 * process, first by its command line and then by its running application. If the walk finds no
 * host, the result is the unknown host.
 */
#include "src/transports/detect_only/classify_host.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "src/transports/tmux/host_application.hpp"

namespace tarnwick::transports::detect_only {
namespace {

std::optional<std::int32_t> as_signed_pid(std::uint32_t pid) {
  if (pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(pid);
}

}  // namespace

Host classify_host(const agents::ProcessTree& table, const agents::ProcessRow& row,
                   ProcessReads& reads) {
  const std::optional<std::int32_t> start = as_signed_pid(row.ppid);
  // A parent pid above 2147483647 does not fit the signed pids the walk uses, so no walk is made.
  if (!start) return Host::unknown();
  const std::function<std::optional<std::int32_t>(std::int32_t)> parent =
      [&table](std::int32_t pid) -> std::optional<std::int32_t> {
    auto found = table.rows.find(static_cast<std::uint32_t>(pid));
    if (found == table.rows.end()) return std::nullopt;
    return as_signed_pid(found->second.ppid);
  };
  const std::function<std::optional<Host>(std::int32_t)> host_test =
      [&table, &reads](std::int32_t pid) -> std::optional<Host> {
    auto found = table.rows.find(static_cast<std::uint32_t>(pid));
    if (found != table.rows.end()) {
      // A marker settles the host without an application look-up. A pid missing from the table has
      // no command to test but still gets the look-up.
      if (auto marker = marker_of(found->second.command)) return marker->host();
    }
    auto identity = reads.application(static_cast<std::uint32_t>(pid));
    if (identity && accepts_application(*identity)) return Host::application(*identity);
    return std::nullopt;
  };
  // The walk's failure texts speak of tmux clients; here they only mean "no host".
  auto found = tmux::find_host_application<Host>(*start, parent, host_test);
  return found ? std::move(found->host) : Host::unknown();
}

}  // namespace tarnwick::transports::detect_only
