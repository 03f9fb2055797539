#pragma once
// What the steps of the Drop in flight took, kept for the one diagnostic line that a
// refused or failed Drop writes: when each probe, act or upload was sent, when its
// adapter answered (for a probe also when it saw the pane), and when the core took the
// answer; with the deadline, all in milliseconds from the choice of the target. It holds
// instants and step names only, nothing the user typed or named.
// Core actor only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.hpp"

namespace tarnwick::core {

class DropTimeline {
 public:
  // A target was chosen at `at`, with the deadline at `deadline`; forgets the steps of
  // an earlier target.
  void chose(support::MonotonicInstant at, support::MonotonicInstant deadline);
  // The deadline was set again at `at` (the user confirmed, an upload finished, the focus
  // act went out).
  void renewed(support::MonotonicInstant at, support::MonotonicInstant deadline);
  // A step ("probe 2", "paste", …) went out at the instant the core last took note of.
  void sent(std::string_view step);
  // The answer to the step sent last: `seen` when a probe saw the pane, `answered` when
  // its adapter finished, `taken` when the core took it (none when only the adapter's
  // instant is known). The core's clock moves on to the later of the two.
  void answered(std::optional<support::MonotonicInstant> seen, support::MonotonicInstant answered,
                std::optional<support::MonotonicInstant> taken);
  // The deadline passed, noticed at `at`.
  void expired(support::MonotonicInstant at);

  // "probe 1 sent 0, seen 380, answered 405, taken 412; paste sent 412, answered 1210;
  // probe 2 sent 1210, no answer; deadline 6100, passed 6101".
  std::string describe() const;

 private:
  struct Step {
    std::string name;
    support::MonotonicInstant sent;
    std::optional<support::MonotonicInstant> seen;
    std::optional<support::MonotonicInstant> answered;
    std::optional<support::MonotonicInstant> taken;
  };

  support::MonotonicInstant chosen_{};
  support::MonotonicInstant now_{};
  support::MonotonicInstant deadline_{};
  std::optional<support::MonotonicInstant> expired_;
  std::vector<Step> steps_;
};

}  // namespace tarnwick::core
