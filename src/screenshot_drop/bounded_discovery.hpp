#pragma once
// The search for recent screenshots under a deadline. On Linux the search walks the
// pictures folder, and a folder on a mount that stopped answering (a network share whose
// server is gone) blocks that walk in the kernel, where no time-out reaches it. So the
// walk runs on a thread of its own that nobody joins: the caller stops waiting at the
// deadline, and the walk ends whenever the folder answers, or with the process. One walk
// at a time: a search asked while one is out waits for it and then walks again, and once
// a deadline has passed with the walk still out, every later caller is answered at once,
// so presses on a stuck folder pile up neither threads nor waiting callers.
//
// Threading: any thread; the walk's thread holds its own share of the source.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "src/exec/run.hpp"
#include "src/screenshot_discovery/discovery_error.hpp"
#include "src/screenshot_discovery/screenshot_candidate.hpp"
#include "src/screenshot_discovery/screenshot_source.hpp"
#include "src/screenshot_discovery/spotlight_source.hpp"
#include "support/result.hpp"

namespace tarnwick::screenshot_drop {

// The deadline of the query it stands for, and the runner's grace for its output.
inline constexpr std::chrono::nanoseconds kDiscoveryDeadline =
    screenshot_discovery::SpotlightSettings{}.query_deadline + exec::kReaderGrace;

// Why the search gave no answer.
struct DiscoveryShortfall {
  enum class Kind {
    Late,         // it did not end by the deadline
    StillOut,     // an earlier search is out past its deadline; this one was not started
    Interrupted,  // it failed with an exception, or no thread could be started for it
  };
  Kind kind = Kind::Late;
  std::string why;  // for Interrupted
};

using DiscoveryAnswer = support::Result<std::vector<screenshot_discovery::ScreenshotCandidate>,
                                        screenshot_discovery::DiscoveryError>;

// `recent_screenshots(*source, now)` within `deadline`.
support::Result<DiscoveryAnswer, DiscoveryShortfall> discover_within(
    std::shared_ptr<const screenshot_discovery::ScreenshotSource> source, support::WallInstant now,
    std::chrono::nanoseconds deadline = kDiscoveryDeadline);

}  // namespace tarnwick::screenshot_drop
