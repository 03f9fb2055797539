/*
 * Decides whether a Drop may act on its target, in two stages. Redeeming an observation checks
 * only its timing and hands a refusal to the recorder before returning it. Evaluating a point then
 * fills in all six check results and picks at most one block reason from them by a fixed priority.
 * Evaluation does not look at the observation's age and records nothing, so a caller has to redeem
 * first and deal with the outcome itself.
 */
#include "core/actor/drop/validation.hpp"

#include <variant>

#include "core/model/overloaded.hpp"
#include "support/counter.hpp"

namespace tarnwick::core {

namespace {

// The transport a demand's terminal kind belongs to.
Transport transport_of(const CapabilityDemand& demand) {
  return std::visit(Overloaded{
                        [](const TmuxDemand&) { return Transport::Tmux; },
                        [](const Iterm2Demand&) { return Transport::Iterm2; },
                        [](const TerminalAppDemand&) { return Transport::AppleTerminal; },
                        [](const GhosttyDemand&) { return Transport::Ghostty; },
                        [](const DetectOnlyDemand&) { return Transport::DetectOnly; },
                        [](const SshTmuxDemand&) { return Transport::SshTmux; },
                        [](const NativeDemand& native) {
                          return native.adapter == NativeAdapter::Cmux ? Transport::Cmux
                                                                       : Transport::Muxy;
                        },
                    },
                    demand.facts);
}

// Returns 0 when the pane will read input, 1 when something prevents it, and 2 when that cannot be
// told. The problem is written only together with 1, so it must not be used after 0 or 2. The
// first obstacle wins: a pane with input off that is also in copy mode reports InputOff.
std::uint8_t readiness_of(const TargetStatus& status, const PointContext& context,
                          PaneStateProblem& problem) {
  if (status.input_off) {
    problem = PaneStateProblem::InputOff;
    return 1;
  }
  if (status.pane_in_mode != 0) {
    problem = PaneStateProblem::CopyMode;
    return 1;
  }
  if (status.session_attached == 0) {
    problem = PaneStateProblem::NoClientAttached;
    return 1;
  }
  // The program check makes this same comparison and has priority, so here it affects the recorded
  // readiness result but not the block reason.
  if (status.current_command != context.expected_command) {
    problem = PaneStateProblem::OtherProgramInFront;
    return 1;
  }
  switch (status.foreground) {
    case ForegroundReading::Matches:
      return 0;
    case ForegroundReading::Stopped:
      problem = PaneStateProblem::Stopped;
      return 1;
    case ForegroundReading::OtherProgram:
      problem = PaneStateProblem::OtherProgramInFront;
      return 1;
    case ForegroundReading::Unknown:
      return 2;
  }
  return 2;
}

}  // namespace

TargetStatus to_target_status(const PaneObservation& observation, ForegroundReading foreground,
                              std::uint8_t typing) {
  return {observation.current_command,
          observation.pane_in_mode,
          observation.session_attached,
          observation.input_off,
          typing,
          foreground};
}

PayloadShape PayloadShape::of(std::string_view text) {
  return {text.find_first_of("\n\r") != std::string_view::npos};
}

// Rounding down means a reported age can equal the limit it broke: 150 ms and 1 ns is shown as
// 150.
std::uint32_t whole_milliseconds(std::chrono::nanoseconds duration) {
  return support::saturating_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

std::optional<BlockReason> observation_freshness_failure(support::MonotonicInstant observed,
                                                         support::MonotonicInstant now) {
  // Tested first so that the subtraction below cannot give a negative age, which would pass as
  // fresh.
  if (now < observed)
    return BlockReason::observation_age_unknown(whole_milliseconds(observed - now));
  // The comparison uses full nanoseconds, not the rounded figure, and an age of exactly 150 ms
  // still passes.
  if (now - observed > kObservationLimit) {
    return BlockReason::observation_too_old(whole_milliseconds(now - observed),
                                            whole_milliseconds(kObservationLimit));
  }
  return std::nullopt;
}

support::Result<ObservedStatus, SafetyBlockRecord> FreshObservation::redeem(
    ObservedStatus status, PointIndex point, support::MonotonicInstant now,
    SafetyBlockRecorder& recorder) {
  // Every refusal leaves through here, so the recorder sees exactly the record that the caller
  // receives. It is recorded before the move empties its strings.
  auto refuse = [&](const BlockReason& reason) {
    auto record = SafetyBlockRecord::of(reason, kUndecidedChecks, point);
    recorder.record_safety_block(record);
    return support::unexpected(std::move(record));
  };
  support::MonotonicInstant observed = status.at;
  if (status.answered_at) {
    // An answer dated before its own request makes the timing meaningless, so it is refused before
    // the span is compared with the limit.
    if (*status.answered_at < status.at) {
      return refuse(BlockReason::observation_age_unknown(
          whole_milliseconds(status.at - *status.answered_at)));
    }
    if (*status.answered_at - status.at > kRemoteAnswerLimit) {
      return refuse(
          BlockReason::remote_check_too_slow(whole_milliseconds(*status.answered_at - status.at),
                                             whole_milliseconds(kRemoteAnswerLimit)));
    }
    // Age counts from the answer, not from the start of the remote check. Otherwise a check that
    // took 2 s would already be too old on arrival.
    observed = *status.answered_at;
  }
  if (auto failure = observation_freshness_failure(observed, now)) return refuse(*failure);
  return status;
}

PointOutcome evaluate_point(const std::optional<SessionKey>& target, const TargetStatus& status,
                            const PointContext& context, const std::optional<SlotStates>& earlier) {
  // Capability: the context's demand when it describes the target's terminal, else the
  // demand of a terminal Tarnwick cannot drive.
  CapabilityDemand demand = context.demand;
  // With no target, or a demand written for another terminal, the capabilities are resolved as
  // detect-only. Whether Enter is wanted is carried over.
  if (!target || transport_of(demand) != target->transport) {
    demand = CapabilityDemand{DetectOnlyDemand{}, context.demand.enter_wanted};
  }
  CapabilitySet capabilities = demand.resolve();
  auto withheld = capability::first_withheld(capabilities, demand, earlier);

  PointOutcome outcome;
  outcome.capabilities = capabilities.states();
  auto& checks = outcome.checks;
  // Returns a reference, so the lines below both write and read the results by check name.
  auto result = [&](Check check) -> std::uint8_t& {
    return checks[static_cast<std::size_t>(check)];
  };

  // A missing target and a changed generation both count as failed here; the block reason further
  // down tells them apart.
  result(Check::Session) = target && target->generation == context.observed_generation ? 0 : 1;
  result(Check::Program) = status.current_command != context.expected_command ? 1 : 0;
  result(Check::Identity) = context.identity;
  PaneStateProblem problem = PaneStateProblem::NotReading;
  result(Check::Readiness) = readiness_of(status, context, problem);
  result(Check::Typing) = status.typing;
  // Shape counts for several lines that are still to be pasted, or already pasted with an Enter to
  // follow. A single line never needs the paste check.
  const bool shape_matters =
      context.multi_line && (!context.text_in_pane || context.demand.enter_wanted);
  if (!shape_matters) {
    result(Check::PasteAsBlock) = 0;
  } else if (context.bracketed_paste == 0) {
    // Bracketed paste is on but the program is not recognised, so the result is undecided. This
    // does not block the point.
    result(Check::PasteAsBlock) = context.agent_recognition == 1 ? 2 : 0;
  } else {
    result(Check::PasteAsBlock) = context.bracketed_paste == 1 ? 1 : 2;
  }

  auto& block = outcome.block;
  // The order of this chain is the priority of the reasons. Target and program come first, because
  // the later findings mean little when the pane no longer holds what the Drop was aimed at.
  if (target && target->generation != context.observed_generation) {
    block = BlockReason::pane_reassigned(target->generation, context.observed_generation);
  } else if (!target) {
    block = BlockReason::mismatch(Check::Session);
  } else if (result(Check::Program) == 1) {
    block = BlockReason::mismatch(Check::Program);
  } else if (result(Check::Identity) == 2) {
    block = BlockReason::unverified(Check::Identity);
  } else if (result(Check::Identity) == 1) {
    block = BlockReason::mismatch(Check::Identity);
  } else if (result(Check::Readiness) == 2) {
    block = BlockReason::unverified(Check::Readiness);
  } else if (result(Check::Readiness) == 1) {
    block = BlockReason::pane_state(problem);
  } else if (result(Check::Typing) == 1) {
    // Only a definite 1 blocks. A pane probe cannot see typing and reports 2, so blocking on that
    // would refuse every such target.
    block = BlockReason::mismatch(Check::Typing);
  } else if (shape_matters && context.bracketed_paste == 1) {
    // Reads the context's flag and not the check result, since a result of 2 may also come from an
    // unrecognised program, which is allowed to pass.
    block = BlockReason::mismatch(Check::PasteAsBlock);
  } else if (shape_matters && context.bracketed_paste == 2) {
    block = BlockReason::unverified(Check::PasteAsBlock);
  } else if (withheld) {
    // Comes last, so a withheld capability is named only when no pane check has already blocked
    // the point.
    block = BlockReason::capability_withheld(*withheld);
  }
  return outcome;
}

}  // namespace tarnwick::core
