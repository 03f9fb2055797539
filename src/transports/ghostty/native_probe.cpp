/*
 * Answers one selected read by handing it to a detached worker and waiting for it up to a
 * deadline. execute claims the busy flag, and bounded_read runs selected_read on the worker and
 * frees the flag before it sends the answer. The read first pins down one running instance by pid
 * and start time, then checks that the session id belongs to it, and only then loads the bundle
 * metadata and sends the event. Native error codes travel inside a successful answer as an error
 * document, while refusals, timeouts and faults in execute or the worker become the one failure
 * text.
 */
#include "src/transports/ghostty/native_probe.hpp"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "core/model/sessions/ghostty_observation.hpp"
#include "platform/linux_process_info.hpp"
#include "src/transports/ghostty/bundle_metadata.hpp"
#include "src/transports/ghostty/inventory.hpp"
#include "src/transports/ghostty/parse_inventory.hpp"
#include "src/transports/ghostty/selected_read_event.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/concurrency/one_shot.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace tarnwick::transports::ghostty::native_probe {
namespace {

using Clock = std::chrono::steady_clock;

// The probe read turns this code into TargetMissing when it finds it in the error document.
constexpr NativeCode kNotRunning = -600;

std::atomic<bool>& busy_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Held by the worker (or by the closure that never became one): clears the flag however
// the worker ends.
struct BusyGuard {
  BusyGuard() = default;
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  // The release store pairs with the acquire load in busy() and with the exchange in execute, so
  // the next claimant sees what this worker wrote before it let go.
  ~BusyGuard() { busy_flag().store(false, std::memory_order_release); }
};

std::string error_document(NativeCode code) {
  return support::to_compact_json(support::Json{{"error", code}});
}

// Keeps terminated entries too, so that callers can tell an instance that has ended from one that
// is not listed.
std::vector<platform::RunningApplication> ghostty_instances(
    const platform::RunningApplications& applications) {
  std::vector<platform::RunningApplication> found;
  for (auto& application : applications.list()) {
    if (application.bundle_identifier == kGhosttyBundleId) found.push_back(std::move(application));
  }
  return found;
}

// The pid and start together name one launch, since a pid alone can be reused. Session ids carry
// the same pair.
struct Instance {
  std::uint32_t pid = 0;
  std::uint64_t start = 0;
  std::string bundle_path;  // empty when the system gives none
};

// Answers with the single instance a read may address. Two listed instances are a failure, not a
// choice, because nothing here says which one is meant.
support::Result<Instance, NativeCode> current_instance(const Equipment& equipment) {
  const auto instances = ghostty_instances(*equipment.applications);
  if (instances.empty()) return support::unexpected(kNotRunning);
  if (instances.size() > 1) return support::unexpected(kUnspecificFailure);
  const platform::RunningApplication& ghostty = instances.front();
  if (ghostty.terminated) return support::unexpected(kNotRunning);
  if (!ghostty.launch_date) return support::unexpected(kUnspecificFailure);
  const double launch = *ghostty.launch_date;
  // Written as !(launch >= 1) so that NaN, for which each ordered comparison is false, is refused
  // too; infinity needs the separate test. The pid must be positive before it is cast to unsigned.
  if (!(launch >= 1) || ghostty.pid < 1 || !std::isfinite(launch)) {
    return support::unexpected(kUnspecificFailure);
  }
  const auto pid = static_cast<std::uint32_t>(ghostty.pid);
  // The process table gives whole seconds and the launch date may carry a fraction, hence the
  // floor: a launch at 1700000000.73 matches a start of 1700000000, while a start of 1700000050
  // under the same pid does not.
  const auto started = equipment.process_start(pid);
  // A process id reused since the launch is another program.
  if (!started || static_cast<double>(*started) != std::floor(launch)) {
    return support::unexpected(kNotRunning);
  }
  return Instance{pid, *started, ghostty.bundle_path.value_or("")};
}

// The same instance still runs: same start, listed and not terminated.
bool still_running(const Equipment& equipment, const Instance& instance) {
  const auto started = equipment.process_start(instance.pid);
  if (!started || *started != instance.start) return false;
  for (const auto& ghostty : ghostty_instances(*equipment.applications)) {
    if (ghostty.pid == static_cast<std::int32_t>(instance.pid)) return !ghostty.terminated;
  }
  return false;
}

// The checks run from cheap to costly, and each early return before send_read means that Ghostty
// has received nothing.
support::Result<std::string, NativeCode> read_selected(std::string_view session_id,
                                                       Clock::time_point deadline,
                                                       const Equipment& equipment) {
  TW_ASSIGN_OR_RETURN(Instance instance, current_instance(equipment));
  // For pid 412 started at 1700000000 the prefix is
  // "ghostty:com.mitchellh.ghostty:412-1700000000:" and the rest of the session id is the terminal
  // id. After a restart the prefix differs, so an old id ends as a mismatch.
  const std::string prefix = "ghostty:com.mitchellh.ghostty:" + std::to_string(instance.pid) + "-" +
                             std::to_string(instance.start) + ":";
  if (!session_id.starts_with(prefix)) return support::unexpected(kTargetMismatch);
  const std::string_view terminal_id = session_id.substr(prefix.size());
  if (!is_terminal_id(terminal_id)) return support::unexpected(kTargetMismatch);
  // Only an id of this instance gets as far as its bundle: a session of another launch
  // is answered as such whatever the bundle holds.
  if (instance.bundle_path.empty()) return support::unexpected(kUnspecificFailure);

  TW_ASSIGN_OR_RETURN(BundleMetadata metadata, bundle_metadata(instance.bundle_path));
  Inventory inventory{instance.pid,   instance.start,      metadata.version,
                      metadata.build, metadata.native_api, {}};
  // A build whose abilities are unknown is judged by the lane; nothing is sent to it.
  if (!core::GhosttyMeasuredColumn::from_observed_api(metadata.version, metadata.build,
                                                      metadata.native_api)) {
    // The terminal list is still empty here. The probe read tests the build before it counts
    // surfaces, so it can report an unsupported build instead of a missing target.
    return write_inventory(inventory);
  }
  TW_ASSIGN_OR_RETURN(auto event, read_event(static_cast<std::int32_t>(instance.pid), terminal_id,
                                             metadata.native_api));
  TW_ASSIGN_OR_RETURN(auto reply, send_read(*equipment.sender, event, deadline));
  TW_ASSIGN_OR_RETURN(Terminal terminal, read_fields(reply, terminal_id, metadata.native_api));
  // Ghostty may have quit, or its pid may have passed to another process, while the event was
  // under way. The reply is then dropped, so no surface is reported for an instance that is gone.
  if (!still_running(equipment, instance)) return support::unexpected(kNotRunning);
  inventory.terminals.push_back(std::move(terminal));
  return write_inventory(inventory);
}

// Owns everything it uses, because the caller may have returned already. The guard comes as a
// unique_ptr so that it can be released before the send, and an early return or a fault still
// releases it.
void bounded_read(std::unique_ptr<BusyGuard> guard, Clock::time_point deadline,
                  std::string session_id, support::OneShot<Answer>::Sender sender,
                  Equipment equipment) {
  // Linux keeps 15 characters of a thread's name.
  pthread_setname_np(pthread_self(), std::string("ghostty-selected-read").substr(0, 15).c_str());
  // A worker scheduled too late sends no event and no answer; the caller's own wait ends at the
  // same deadline.
  if (Clock::now() >= deadline) return;
  Answer result = support::unexpected(kSelectedReadFailure);
  try {
    result = selected_read(session_id, deadline, equipment);
  } catch (...) {
    // A fault inside a platform call ends this read only.
    result = support::unexpected(kSelectedReadFailure);
  }
  // The read is over: the flag is free before the caller hears of it, so a caller may
  // start its next read at once.
  const bool in_time = Clock::now() < deadline;
  guard.reset();
  if (in_time) sender.send(std::move(result));
}

}  // namespace

Equipment system_equipment(std::shared_ptr<const platform::RunningApplications> applications) {
  return Equipment{std::move(applications), platform::system_apple_event_sender(),
                   [](std::uint32_t pid) {
                     // The reader is built inside the call, so calls from different threads share
                     // no reader.
                     platform::LinuxProcessInfo processes;
                     return lane::process_start_epoch_secs(processes, pid);
                   }};
}

bool busy() { return busy_flag().load(std::memory_order_acquire); }

// Native failures come back as a value, {"error":n}, and not as the Answer's error, so the caller
// must look for an error document before it reads an inventory.
Answer selected_read(std::string_view session_id, Clock::time_point deadline,
                     const Equipment& equipment) {
  auto read = read_selected(session_id, deadline, equipment);
  if (!read) return error_document(read.error());
  return std::move(read).value();
}

Answer execute(const std::vector<std::string>& args, std::chrono::nanoseconds timeout,
               const Equipment& equipment) {
  const Clock::time_point now = Clock::now();
  const auto timeout_ticks = std::chrono::duration_cast<Clock::duration>(timeout);
  // Compares against the room left on the clock, since adding first could overflow. With 90 ticks
  // left before the maximum, a timeout of 95 is refused. A negative timeout passes here and is
  // refused below as an expired deadline.
  if (timeout_ticks > Clock::time_point::max() - now) {
    return support::unexpected(kSelectedReadFailure);
  }
  const Clock::time_point deadline = now + timeout_ticks;
  if (args.size() != 2 || args[0] != "probe") return support::unexpected(kSelectedReadFailure);
  std::string session_id = args[1];
  if (Clock::now() >= deadline) return support::unexpected(kSelectedReadFailure);
  bool idle = false;
  // A second caller is turned away at once and does not queue behind the running read.
  if (!busy_flag().compare_exchange_strong(idle, true, std::memory_order_acq_rel)) {
    return support::unexpected(kSelectedReadFailure);
  }
  // Made only after the claim succeeded: a guard built earlier would clear the flag of another
  // caller's read when this one was refused.
  auto guard = std::make_unique<BusyGuard>();
  auto [sender, receiver] = support::OneShot<Answer>::make();
  try {
    // std::thread copies the equipment and takes over the string, so the worker holds no reference
    // to the caller's arguments.
    std::thread(bounded_read, std::move(guard), deadline, std::move(session_id), std::move(sender),
                equipment)
        .detach();
  } catch (const std::system_error&) {
    // The arguments, the guard among them, went with the thread that never started.
    return support::unexpected(kSelectedReadFailure);
  }
  auto outcome = receiver.wait_until(deadline);
  // The clock is read again because a result can arrive just as the deadline passes, and such a
  // result counts as late.
  if (!outcome.value || Clock::now() >= deadline) return support::unexpected(kSelectedReadFailure);
  return std::move(*outcome.value);
}

}  // namespace tarnwick::transports::ghostty::native_probe
