#pragma once
// The validation points of a Drop. Each point takes a fresh observation of the pane,
// refuses it when it is too old, then judges it against what the Drop expects: the same
// session and program, a pane that will read input, nobody typing, a payload the
// program takes as one block, and a terminal that allows the act. The first failing
// check becomes the point's block reason.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/actor/drop/block_reason.hpp"
#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "core/actor/drop/safety_block_record.hpp"
#include "core/model/registry/capability.hpp"
#include "core/model/sessions/session_key.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// How long an observation may be used, and how long an SSH host may take to answer.
inline constexpr std::chrono::nanoseconds kObservationLimit = std::chrono::milliseconds(150);
inline constexpr std::chrono::nanoseconds kRemoteAnswerLimit = std::chrono::seconds(5);

// What a probe says about the pane.
struct TargetStatus {
  std::string current_command;
  std::uint32_t pane_in_mode = 0;
  std::uint32_t session_attached = 0;
  bool input_off = false;
  std::uint8_t typing = 2;  // 0 not typing, 1 typing, 2 cannot tell
  ForegroundReading foreground = ForegroundReading::Unknown;

  bool operator==(const TargetStatus&) const = default;
};

// A pane probe's target status; the probe cannot see typing, so callers pass 2.
TargetStatus to_target_status(const PaneObservation& observation, ForegroundReading foreground,
                              std::uint8_t typing);

// A probe result as handed to a validation point. For an observation made on an SSH
// host `at` is when the remote check started and `answered_at` when its answer came.
struct ObservedStatus {
  TargetStatus status;
  support::MonotonicInstant at;
  std::optional<support::MonotonicInstant> answered_at;

  bool operator==(const ObservedStatus&) const = default;
};

// What the Drop expects of its target at a point.
struct PointContext {
  std::string expected_command;
  std::uint64_t observed_generation = 0;
  CapabilityDemand demand;
  std::uint8_t identity = 0;           // 0 confirmed, 1 disagrees, 2 cannot be checked
  std::uint8_t bracketed_paste = 2;    // 0 asked for, 1 not asked for, 2 undetermined
  std::uint8_t agent_recognition = 0;  // 1: the program is not recognised
  bool multi_line = false;             // PayloadShape::of the payload
  // The paste landed before this look. The text's shape then matters only to an Enter
  // that is still to come: without one, how the block arrived is already settled.
  bool text_in_pane = false;
};

struct PayloadShape {
  bool multi_line = false;

  // Several lines when the text holds a line feed or a carriage return.
  static PayloadShape of(std::string_view text);
  bool operator==(const PayloadShape&) const = default;
};

// Whole milliseconds of a duration, rounded down and clamped to 32 bits.
std::uint32_t whole_milliseconds(std::chrono::nanoseconds duration);

// The freshness rule alone: an observation dated after now, or older than 150 ms.
std::optional<BlockReason> observation_freshness_failure(support::MonotonicInstant observed,
                                                         support::MonotonicInstant now);

struct FreshObservation {
  // The status when it is usable at `now`; otherwise the record of the refusal, which
  // has been handed to the recorder (all six checks undecided).
  static support::Result<ObservedStatus, SafetyBlockRecord> redeem(ObservedStatus status,
                                                                   PointIndex point,
                                                                   support::MonotonicInstant now,
                                                                   SafetyBlockRecorder& recorder);
};

struct PointOutcome {
  std::optional<BlockReason> block;  // none: the point passed
  CheckResults checks{};
  SlotStates capabilities{};

  bool operator==(const PointOutcome&) const = default;
};

// Judges one point. `earlier` holds the capability states of the Drop's previous point.
PointOutcome evaluate_point(const std::optional<SessionKey>& target, const TargetStatus& status,
                            const PointContext& context, const std::optional<SlotStates>& earlier);

}  // namespace tarnwick::core
