#pragma once
// Why a Drop was stopped before an act, and the three texts the user sees for it: what
// happened (the message), what to do (the remedy, which may differ at the third
// validation point, after the paste) and the suggested action, led by what was or was
// not sent.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/registry/capability.hpp"
#include "core/model/registry/capability_blocker.hpp"
#include "core/model/remote_hosts/remote_health_failure.hpp"

namespace tarnwick::core {

// The six checks of a validation point, in the order their results are stored.
enum class Check : std::uint8_t { Session, Program, Identity, Readiness, Typing, PasteAsBlock };
inline constexpr std::size_t kCheckCount = 6;

// Each result: 0 passed, 1 failed, 2 could not be decided.
using CheckResults = std::array<std::uint8_t, kCheckCount>;
inline constexpr CheckResults kUndecidedChecks = {2, 2, 2, 2, 2, 2};

// The validation point: 0, 1 or 2 for points 1, 2 and 3.
using PointIndex = std::uint8_t;

enum class GhosttyNativeFailure : std::uint8_t {
  TargetGone,
  AutomationDenied,
  ApiUnsupported,
  ObservationIncomplete,
};

enum class PaneStateProblem : std::uint8_t {
  InputOff,
  CopyMode,
  NoClientAttached,
  OtherProgramInFront,
  Stopped,
  NotReading,
};

// Why a payload's shape was refused; also the refusal of an injection request.
enum class PromptShapeProblem : std::uint8_t { MultiLine, CarriageReturn };

// A staging failure of an SSH Drop: one of the host's failure classes, or one of four
// problems of the Drop's own.
struct RemoteStagingProblem {
  enum class Kind : std::uint8_t { Class, TimedOut, Busy, CouldNotStart, TmuxTooOld };
  Kind kind = Kind::Class;
  RemoteHealthFailureClass failure_class = RemoteHealthFailureClass::Unclassified;

  bool operator==(const RemoteStagingProblem&) const = default;
};

struct BlockAction {
  std::string_view lead;
  std::string_view remedy;

  bool operator==(const BlockAction&) const = default;
  // The lead, one space, the remedy.
  std::string display() const;
};

// A plain value: a kind and the few small fields that kind uses.
class BlockReason {
 public:
  enum class Kind : std::uint8_t {
    GhosttyNative,
    ObservationTooOld,
    RemoteCheckTooSlow,
    ObservationAgeUnknown,
    Mismatch,
    Unverified,
    PaneReassigned,
    PaneState,
    UnrecognisedProgram,
    TerminalUnreachable,
    CheckTimedOut,
    PromptShape,
    AttachAndSendOff,
    AgentAwaitingAnswer,
    ImageUnavailable,
    CapabilityWithheld,
    RemoteStaging,
    ProgramExited,
    ServerReplaced,
  };

  static BlockReason ghostty_native(GhosttyNativeFailure failure);
  static BlockReason observation_too_old(std::uint32_t age_ms, std::uint32_t limit_ms);
  static BlockReason remote_check_too_slow(std::uint32_t gap_ms, std::uint32_t limit_ms);
  static BlockReason observation_age_unknown(std::uint32_t skew_ms);
  static BlockReason mismatch(Check check);
  static BlockReason unverified(Check check);
  static BlockReason pane_reassigned(std::uint64_t chosen, std::uint64_t observed);
  static BlockReason pane_state(PaneStateProblem problem);
  static BlockReason unrecognised_program();
  static BlockReason terminal_unreachable();
  // `elapsed_ms`: how long the check had been out.
  static BlockReason check_timed_out(std::uint32_t elapsed_ms);
  static BlockReason prompt_shape(PromptShapeProblem problem);
  static BlockReason attach_and_send_off();
  static BlockReason agent_awaiting_answer();
  static BlockReason image_unavailable();
  // Names the item by its 1-based position in the bundle (`first`). `unanswered`: the
  // image's disk or network share did not answer, and the file may still be there.
  static BlockReason image_unavailable(std::uint32_t position, bool unanswered = false);
  static BlockReason capability_withheld(const WithheldCapability& withheld);
  static BlockReason remote_staging(RemoteStagingProblem problem);
  // The pane is still there, but the program in it has exited.
  static BlockReason program_exited();
  // Another tmux server answers for the session than the one it was listed from: the
  // server was restarted or replaced since.
  static BlockReason server_replaced();

  Kind kind() const { return kind_; }
  // The check of a Mismatch or Unverified reason.
  Check check() const { return static_cast<Check>(sub_); }
  GhosttyNativeFailure ghostty_failure() const { return static_cast<GhosttyNativeFailure>(sub_); }
  PaneStateProblem pane_state_problem() const { return static_cast<PaneStateProblem>(sub_); }
  PromptShapeProblem prompt_shape_problem() const { return static_cast<PromptShapeProblem>(sub_); }
  // Whether the image of an ImageUnavailable reason did not answer.
  bool image_unanswered() const { return sub_ != 0; }
  RemoteStagingProblem remote_staging_problem() const;
  // The withheld capability of a CapabilityWithheld reason (no blocker: a terminal
  // Tarnwick does not support).
  WithheldCapability withheld() const;
  // Age, gap, skew or elapsed time in milliseconds; the chosen generation of
  // PaneReassigned; the item's position of ImageUnavailable.
  std::uint64_t first() const { return first_; }
  // The limit in milliseconds; the observed generation of PaneReassigned.
  std::uint64_t second() const { return second_; }

  std::string_view message() const;
  std::string_view remedy(PointIndex point) const;
  BlockAction action(PointIndex point) const;

  bool operator==(const BlockReason&) const = default;

 private:
  explicit BlockReason(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint8_t sub_ = 0;
  std::uint8_t detail_ = 0;
  std::uint8_t slot_ = 0;
  std::uint64_t first_ = 0;
  std::uint64_t second_ = 0;
};

}  // namespace tarnwick::core
