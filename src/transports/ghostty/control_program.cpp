/*
 * Computes the deadline the control program is told and runs that program through osascript,
 * passing the operation's arguments first and the deadline last, and accepts its output only from
 * a complete run within the size bound.
 */
#include "src/transports/ghostty/control_program.hpp"

#include <limits>

#include "src/exec/run.hpp"

namespace tarnwick::transports::ghostty {

std::string expiry_argument(std::chrono::system_clock::time_point now,
                            std::chrono::nanoseconds budget) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto usable = budget > kExitReserve ? budget - kExitReserve : std::chrono::nanoseconds(0);
  const auto since_epoch = duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  std::chrono::nanoseconds expiry = since_epoch;
  // Compares against the maximum less the addend, because testing the sum itself would already
  // overflow. `usable` is at least 0 here, so the subtraction cannot overflow.
  if (since_epoch.count() <= std::numeric_limits<std::int64_t>::max() - usable.count()) {
    expiry = since_epoch + usable;
  }
  const auto ms = duration_cast<milliseconds>(expiry).count();
  return std::to_string(ms < 0 ? 0 : ms);
}

support::Result<std::string, std::string> execute(const std::vector<std::string>& args,
                                                  std::chrono::nanoseconds budget,
                                                  std::string_view osascript) {
  std::vector<std::string> argv = {"-l", "JavaScript", "-e", std::string(control_program())};
  argv.insert(argv.end(), args.begin(), args.end());
  // The deadline falls before the time-out given to exec::run by the exit reserve.
  argv.push_back(expiry_argument(std::chrono::system_clock::now(), budget));
  exec::Bounded run = exec::run(osascript, argv, std::nullopt, budget);
  // An output reader left behind means output may be missing: nothing read is trusted.
  if (!run.succeeded() || !run.abandoned.empty() || run.stdout.size() > kControlOutputBound) {
    return support::unexpected(std::string(kControlFailure));
  }
  return std::move(run.stdout);
}

}  // namespace tarnwick::transports::ghostty
