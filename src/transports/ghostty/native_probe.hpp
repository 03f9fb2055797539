#pragma once
// The in-process read of the Ghostty terminal a session id names: one raw Apple event
// instead of a run of the control program, answering with the same document (an
// inventory of at most one terminal, or {"error":n}) or the one failure text.
//
// Threading: execute blocks its caller until the result or the deadline. The read itself
// runs on a detached worker thread; at most one read runs in the whole process (the
// process-wide busy flag, claimed by one compare-and-exchange). A worker that outlives
// its caller keeps the flag until it ends, and its late result is dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/apple_event_sender.hpp"
#include "platform/running_applications.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::ghostty::native_probe {

inline constexpr std::string_view kSelectedReadFailure = "Ghostty selected read unavailable";
inline constexpr std::string_view kGhosttyBundleId = "com.mitchellh.ghostty";

// What the read is given. Shared with the worker, which may outlive the caller.
struct Equipment {
  std::shared_ptr<const platform::RunningApplications> applications;
  std::shared_ptr<platform::AppleEventSender> sender;
  // A process's start in whole seconds since 1970, read afresh; none when unreadable.
  std::function<std::optional<std::uint64_t>(std::uint32_t pid)> process_start;
};

// The process-information reader behind process_start, and the system's sender.
Equipment system_equipment(std::shared_ptr<const platform::RunningApplications> applications);

using Answer = support::Result<std::string, std::string_view>;

// `args` must be exactly ["probe", session id].
Answer execute(const std::vector<std::string>& args, std::chrono::nanoseconds timeout,
               const Equipment& equipment);

// The read itself (on the worker): the inventory or error document.
Answer selected_read(std::string_view session_id, std::chrono::steady_clock::time_point deadline,
                     const Equipment& equipment);

// Whether a read's worker holds the busy flag now.
bool busy();

}  // namespace tarnwick::transports::ghostty::native_probe
