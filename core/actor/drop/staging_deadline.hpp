#pragma once
// The moment by which an upload of screenshots to an SSH host must have reported. Each
// staging in flight has one, whether or not a Drop still waits for it: a staging whose
// report never comes would otherwise stay in flight for the rest of the run and refuse
// every later upload to that host.

#include <chrono>
#include <map>
#include <string>

#include "core/model/remote_hosts/remote_requests.hpp"
#include "support/clock.hpp"

namespace tarnwick::core {

// 180 s from the start of the upload, the same span the Drop waits for it.
inline constexpr std::chrono::nanoseconds kStagingEntrySpan = std::chrono::seconds(180);

struct StagingDeadline {
  std::string alias;
  support::MonotonicInstant at;

  bool operator==(const StagingDeadline&) const = default;
};

// By stage token.
using StagingDeadlines = std::map<RemoteStageToken, StagingDeadline>;

}  // namespace tarnwick::core
