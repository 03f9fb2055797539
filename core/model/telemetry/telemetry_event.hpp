#pragma once
// Usage events: what opt-in usage sharing may send about one thing that happened. Every
// field is a category or a range from a short fixed list, so no text, number, path or
// identifier can enter an event. The enumerations are telemetry's own and reached from
// the core's only through the mappings below. Plain values: copy them to any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/model/agents/agent_enumerations.hpp"
#include "core/model/sessions/transport.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core::telemetry {

// The agent of a session as usage data names it: Grok and OpenCode are "other".
enum class AgentKind : std::uint8_t { ClaudeCode, Codex, Unknown, Other };
inline constexpr std::array<AgentKind, 4> kAgentKinds = {AgentKind::ClaudeCode, AgentKind::Codex,
                                                         AgentKind::Unknown, AgentKind::Other};

// The terminal of a session. The first seven are the core transports of the same name;
// tmux over SSH is always "other".
enum class TransportKind : std::uint8_t {
  Tmux,
  Iterm2,
  AppleTerminal,
  Ghostty,
  Cmux,
  Muxy,
  DetectOnly,
  Other,
};
inline constexpr std::array<TransportKind, 8> kTransportKinds = {
    TransportKind::Tmux,       TransportKind::Iterm2, TransportKind::AppleTerminal,
    TransportKind::Ghostty,    TransportKind::Cmux,   TransportKind::Muxy,
    TransportKind::DetectOnly, TransportKind::Other};

enum class AttachOutcome : std::uint8_t { Succeeded, Failed, Other };
inline constexpr std::array<AttachOutcome, 3> kAttachOutcomes = {
    AttachOutcome::Succeeded, AttachOutcome::Failed, AttachOutcome::Other};

// Which safety check stopped a Drop, never the value it looked at.
enum class SafetyFailureKind : std::uint8_t {
  SessionMissing,
  AgentMissing,
  IdentityConflict,
  InputBlocked,
  AgentStateBlocked,
  FirstUseNoticeUnconfirmed,  // no refusal gives it yet; the disclosure lists it
  Other,
};
inline constexpr std::array<SafetyFailureKind, 7> kSafetyFailureKinds = {
    SafetyFailureKind::SessionMissing,
    SafetyFailureKind::AgentMissing,
    SafetyFailureKind::IdentityConflict,
    SafetyFailureKind::InputBlocked,
    SafetyFailureKind::AgentStateBlocked,
    SafetyFailureKind::FirstUseNoticeUnconfirmed,
    SafetyFailureKind::Other};

enum class DurationBucket : std::uint8_t {
  UnderHalfSecond,
  HalfToOneSecond,
  OneToTwoSeconds,
  TwoToFiveSeconds,
  FiveToTenSeconds,
  TenSecondsOrMore,
};
inline constexpr std::array<DurationBucket, 6> kDurationBuckets = {
    DurationBucket::UnderHalfSecond,  DurationBucket::HalfToOneSecond,
    DurationBucket::OneToTwoSeconds,  DurationBucket::TwoToFiveSeconds,
    DurationBucket::FiveToTenSeconds, DurationBucket::TenSecondsOrMore};

// How many sessions were listed; each range ends just below the next lower bound.
enum class SessionCountBucket : std::uint8_t {
  Zero,
  One,
  TwoToThree,
  FourToSeven,
  EightToFifteen,
  SixteenOrMore,
};
inline constexpr std::array<SessionCountBucket, 6> kSessionCountBuckets = {
    SessionCountBucket::Zero,           SessionCountBucket::One,
    SessionCountBucket::TwoToThree,     SessionCountBucket::FourToSeven,
    SessionCountBucket::EightToFifteen, SessionCountBucket::SixteenOrMore};
inline constexpr std::array<std::size_t, 6> kSessionCountLowerBounds = {0, 1, 2, 4, 8, 16};

// Drops one install completed in a week.
enum class DropCountBucket : std::uint8_t {
  Zero,
  OneToTwo,
  ThreeToFive,
  SixToTen,
  ElevenToTwenty,
  TwentyOneOrMore,
};
inline constexpr std::array<DropCountBucket, 6> kDropCountBuckets = {
    DropCountBucket::Zero,     DropCountBucket::OneToTwo,       DropCountBucket::ThreeToFive,
    DropCountBucket::SixToTen, DropCountBucket::ElevenToTwenty, DropCountBucket::TwentyOneOrMore};

// The mappings from the core's values; all total.
AgentKind from_core(core::AgentKind agent);
TransportKind from_core(Transport transport);
// The terminal categories a capture event may carry: cmux, Muxy and detect-only
// terminals become "other".
TransportKind coarse(TransportKind transport);
SessionCountBucket from_count(std::size_t sessions);

// One usage event: the kind and its fields, at most three one-byte values.
struct TelemetryEventKind {
  struct CaptureStarted {
    AgentKind agent = AgentKind::Unknown;
    TransportKind transport = TransportKind::Other;  // a capture category only
    SessionCountBucket session_count = SessionCountBucket::Zero;
    bool operator==(const CaptureStarted&) const = default;
  };
  struct CaptureCancelled {
    AgentKind agent = AgentKind::Unknown;
    TransportKind transport = TransportKind::Other;  // a capture category only
    SessionCountBucket session_count = SessionCountBucket::Zero;
    bool operator==(const CaptureCancelled&) const = default;
  };
  struct HudShown {
    DurationBucket shown_for = DurationBucket::UnderHalfSecond;
    bool operator==(const HudShown&) const = default;
  };
  struct TargetSelected {
    DurationBucket selection_took = DurationBucket::UnderHalfSecond;
    bool operator==(const TargetSelected&) const = default;
  };
  struct AttachCompleted {
    TransportKind transport = TransportKind::Other;
    AttachOutcome outcome = AttachOutcome::Other;
    bool operator==(const AttachCompleted&) const = default;
  };
  struct SafetyValidationFailed {
    TransportKind transport = TransportKind::Other;
    SafetyFailureKind failure = SafetyFailureKind::Other;
    bool operator==(const SafetyValidationFailed&) const = default;
  };
  struct WeeklyDropCount {
    DropCountBucket drops = DropCountBucket::Zero;
    bool operator==(const WeeklyDropCount&) const = default;
  };
  struct AbnormalExitDetected {
    bool operator==(const AbnormalExitDetected&) const = default;
  };

  std::variant<CaptureStarted, CaptureCancelled, HudShown, TargetSelected, AttachCompleted,
               SafetyValidationFailed, WeeklyDropCount, AbnormalExitDetected>
      value;

  bool operator==(const TelemetryEventKind&) const = default;
};

// The "kind" names, in the order of the variants.
inline constexpr std::array<std::string_view, 8> kTelemetryEventKindNames = {
    "captureStarted",  "captureCancelled",       "hudShown",        "targetSelected",
    "attachCompleted", "safetyValidationFailed", "weeklyDropCount", "abnormalExitDetected"};

// The payload uploaded for one queued event.
struct TelemetryEvent {
  std::string install_id;   // the queue's random installation id
  std::string occurred_at;  // the UTC day, "%Y-%m-%dT00:00:00Z"
  TelemetryEventKind event;

  bool operator==(const TelemetryEvent&) const = default;
};

// What the core knows when it turns a domain event into a usage event.
struct TelemetryContext {
  AgentKind agent = AgentKind::Unknown;  // the first candidate's; unknown without one
  SessionCountBucket session_count = SessionCountBucket::Zero;
  TransportKind transport = TransportKind::Other;  // the first candidate's, in full
  std::optional<TransportKind> drop_transport;     // the Drop in flight's target

  bool operator==(const TelemetryContext&) const = default;
};

std::string_view json_name(AgentKind value);
std::string_view json_name(TransportKind value);
std::string_view json_name(AttachOutcome value);
std::string_view json_name(SafetyFailureKind value);
std::string_view json_name(DurationBucket value);
std::string_view json_name(SessionCountBucket value);
std::string_view json_name(DropCountBucket value);

// The JSON forms; write them compact or pretty with the support writers. An event's
// fields follow "kind" in a fixed order, however they were read.
support::Json to_json(AgentKind value);
support::Json to_json(TransportKind value);
support::Json to_json(AttachOutcome value);
support::Json to_json(SafetyFailureKind value);
support::Json to_json(DurationBucket value);
support::Json to_json(SessionCountBucket value);
support::Json to_json(DropCountBucket value);
support::Json to_json(const TelemetryEventKind& event);
support::Json to_json(const TelemetryEvent& event);

// An object holding "kind" (anywhere) and exactly that kind's fields once each, or the
// array of the kind and every field value in order. Field values are their names,
// case included, or {"name": null}.
support::JsonResult<TelemetryEventKind> read_telemetry_event_kind(const support::Json& value,
                                                                  const std::string& path);

}  // namespace tarnwick::core::telemetry
