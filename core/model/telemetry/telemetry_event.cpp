/*
 * Turns usage events into JSON and back, and maps core values to telemetry's own categories. One
 * name table for each enumeration serves both directions, so what json_name writes is what the
 * reader accepts. Reading goes in two steps: the kind is found first, from an object or an array,
 * and its position then selects the permitted keys and the fields to read. That position ties
 * together the variant's alternatives, kTelemetryEventKindNames, kEventKeys and the switch in
 * read_event_fields, which must all keep the same order.
 */
#include "core/model/telemetry/telemetry_event.hpp"

#include <fmt/format.h>

#include <span>

#include "core/model/overloaded.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core::telemetry {
namespace {

using support::Json;
using support::JsonResult;

// In this table and the six below, a name's position is its enumerator's value. An enumerator
// added in the middle needs its name at the same place, or the later ones are written and read
// under the wrong name.
constexpr std::array<std::string_view, 4> kUsageAgentNames = {"claudeCode", "codex", "unknown",
                                                              "other"};
constexpr std::array<std::string_view, 8> kUsageTransportNames = {
    "tmux", "iterm2", "appleTerminal", "ghostty", "cmux", "muxy", "detectOnly", "other"};
constexpr std::array<std::string_view, 3> kUsageAttachOutcomeNames = {"succeeded", "failed",
                                                                      "other"};
constexpr std::array<std::string_view, 7> kUsageSafetyFailureNames = {
    "sessionMissing", "agentMissing",      "identityConflict",
    "inputBlocked",   "agentStateBlocked", "firstUseNoticeUnconfirmed",
    "other"};
constexpr std::array<std::string_view, 6> kUsageDurationNames = {
    "underHalfSecond",  "halfToOneSecond",  "oneToTwoSeconds",
    "twoToFiveSeconds", "fiveToTenSeconds", "tenSecondsOrMore"};
// These names spell out the ranges but are not derived from kSessionCountLowerBounds:
// "fourToSeven" is right only while the bounds 4 and 8 stand next to each other. Changing a bound
// means changing the name too.
constexpr std::array<std::string_view, 6> kUsageSessionCountNames = {
    "zero", "one", "twoToThree", "fourToSeven", "eightToFifteen", "sixteenOrMore"};
constexpr std::array<std::string_view, 6> kUsageDropCountNames = {
    "zero", "oneToTwo", "threeToFive", "sixToTen", "elevenToTwenty", "twentyOneOrMore"};

// Each kind's keys: "kind" first, then its fields in the order they are written and,
// in the array form, given.
constexpr std::string_view kCaptureKeys[] = {"kind", "agent", "transport", "sessionCount"};
constexpr std::string_view kHudShownKeys[] = {"kind", "shownFor"};
constexpr std::string_view kTargetSelectedKeys[] = {"kind", "selectionTook"};
constexpr std::string_view kAttachKeys[] = {"kind", "transport", "outcome"};
constexpr std::string_view kSafetyKeys[] = {"kind", "transport", "failure"};
constexpr std::string_view kWeeklyKeys[] = {"kind", "drops"};
// With no fields, the array form of this kind has exactly one element, ["abnormalExitDetected"].
constexpr std::string_view kAbnormalExitKeys[] = {"kind"};
// Indexed by the kind's position. The first two entries are the same list because both capture
// kinds carry the same fields.
constexpr std::array<std::span<const std::string_view>, 8> kEventKeys = {
    kCaptureKeys, kCaptureKeys, kHudShownKeys, kTargetSelectedKeys,
    kAttachKeys,  kSafetyKeys,  kWeeklyKeys,   kAbnormalExitKeys};

// The lambda keeps a reference to the table, so the table must outlive the reader; the constexpr
// arrays above do. Enum has to be named by the caller, while N is deduced from the table.
template <typename Enum, std::size_t N>
auto enum_reader(const std::array<std::string_view, N>& names) {
  return [&names](const Json& value, const std::string& path) -> JsonResult<Enum> {
    return support::read_enum_as<Enum>(value, path, names);
  };
}

// Capture decides which variant alternative results, since the two capture structs have the same
// members but are separate types. A field that fails to read ends the function with its error, and
// no partly filled event gets out.
template <typename Capture>
JsonResult<TelemetryEventKind> read_capture(const support::RecordReader& rec) {
  Capture event;
  TW_ASSIGN_OR_RETURN(event.agent, rec.required("agent", enum_reader<AgentKind>(kUsageAgentNames)));
  TW_ASSIGN_OR_RETURN(event.transport,
                      rec.required("transport", enum_reader<TransportKind>(kUsageTransportNames)));
  TW_ASSIGN_OR_RETURN(
      event.session_count,
      rec.required("sessionCount", enum_reader<SessionCountBucket>(kUsageSessionCountNames)));
  return TelemetryEventKind{event};
}

// The fields of the kind at `kind` (its position among the kind names), all required.
JsonResult<TelemetryEventKind> read_event_fields(std::size_t kind,
                                                 const support::RecordReader& rec) {
  using K = TelemetryEventKind;
  // These two readers are made once because two cases each need them; the other readers are made
  // where they are used.
  const auto duration = enum_reader<DurationBucket>(kUsageDurationNames);
  const auto transport = enum_reader<TransportKind>(kUsageTransportNames);
  switch (kind) {
    case 0:
      return read_capture<K::CaptureStarted>(rec);
    case 1:
      return read_capture<K::CaptureCancelled>(rec);
    case 2: {
      TW_ASSIGN_OR_RETURN(auto shown_for, rec.required("shownFor", duration));
      return K{K::HudShown{shown_for}};
    }
    case 3: {
      TW_ASSIGN_OR_RETURN(auto took, rec.required("selectionTook", duration));
      return K{K::TargetSelected{took}};
    }
    case 4: {
      TW_ASSIGN_OR_RETURN(auto where, rec.required("transport", transport));
      TW_ASSIGN_OR_RETURN(
          auto outcome,
          rec.required("outcome", enum_reader<AttachOutcome>(kUsageAttachOutcomeNames)));
      return K{K::AttachCompleted{where, outcome}};
    }
    case 5: {
      TW_ASSIGN_OR_RETURN(auto where, rec.required("transport", transport));
      TW_ASSIGN_OR_RETURN(
          auto failure,
          rec.required("failure", enum_reader<SafetyFailureKind>(kUsageSafetyFailureNames)));
      return K{K::SafetyValidationFailed{where, failure}};
    }
    case 6: {
      TW_ASSIGN_OR_RETURN(
          auto drops, rec.required("drops", enum_reader<DropCountBucket>(kUsageDropCountNames)));
      return K{K::WeeklyDropCount{drops}};
    }
    // Reached for position 7, the last of the eight names, which has no fields to read. A ninth
    // kind needs its own case above, or it would be read as this one.
    default:
      return K{K::AbnormalExitDetected{}};
  }
}

JsonResult<std::size_t> read_kind_name(const Json& value, const std::string& path) {
  // Only the name itself: the {"name": null} form is for the fields.
  if (!value.is_string())
    return support::unexpected(support::invalid_type(value, "a string", path));
  // Gives the position in the name list, not an enumerator; the caller uses it as an index.
  return support::read_enum(value, path, kTelemetryEventKindNames);
}

}  // namespace

// Other stands for an agent the core recognises but usage data does not name; Unknown means the
// core could not tell. The switch has no default, so a value outside the enumeration also falls
// through to Unknown.
AgentKind from_core(core::AgentKind agent) {
  switch (agent) {
    case core::AgentKind::ClaudeCode:
      return AgentKind::ClaudeCode;
    case core::AgentKind::Codex:
      return AgentKind::Codex;
    case core::AgentKind::Grok:
    case core::AgentKind::OpenCode:
      return AgentKind::Other;
    case core::AgentKind::Unknown:
      break;
  }
  return AgentKind::Unknown;
}

TransportKind from_core(Transport transport) {
  // The two enumerations agree up to tmux over SSH.
  if (transport == Transport::SshTmux) return TransportKind::Other;
  // The cast relies on equal positions and checks nothing: the fourth core transport, ordinal 3,
  // becomes Ghostty because that is value 3 here. A change to the order of either enumeration must
  // be matched in the other.
  return static_cast<TransportKind>(ordinal(transport));
}

TransportKind coarse(TransportKind transport) {
  switch (transport) {
    case TransportKind::Cmux:
    case TransportKind::Muxy:
    case TransportKind::DetectOnly:
      return TransportKind::Other;
    // Leaves tmux, iTerm2, Terminal.app, Ghostty and Other as they are, the five terminal kinds
    // the capture rows of the disclosure list. Applying the function twice changes nothing
    // further, but a new enumerator would pass through here unless it is listed above.
    default:
      return transport;
  }
}

// Climbs while the next range's lower bound is still reached. For 5 sessions it passes 1, 2 and 4,
// stops before 8 at index 3, and returns FourToSeven; 0 sessions stay at index 0. The size test
// comes first so that index 6 is never read, which leaves any count from 16 up in the last range.
SessionCountBucket from_count(std::size_t sessions) {
  std::size_t bucket = 0;
  while (bucket + 1 < kSessionCountLowerBounds.size() &&
         sessions >= kSessionCountLowerBounds[bucket + 1]) {
    ++bucket;
  }
  return kSessionCountBuckets[bucket];
}

std::string_view json_name(AgentKind value) { return support::enum_name(value, kUsageAgentNames); }
std::string_view json_name(TransportKind value) {
  return support::enum_name(value, kUsageTransportNames);
}
std::string_view json_name(AttachOutcome value) {
  return support::enum_name(value, kUsageAttachOutcomeNames);
}
std::string_view json_name(SafetyFailureKind value) {
  return support::enum_name(value, kUsageSafetyFailureNames);
}
std::string_view json_name(DurationBucket value) {
  return support::enum_name(value, kUsageDurationNames);
}
std::string_view json_name(SessionCountBucket value) {
  return support::enum_name(value, kUsageSessionCountNames);
}
std::string_view json_name(DropCountBucket value) {
  return support::enum_name(value, kUsageDropCountNames);
}

// The name is copied into a std::string, so the JSON value is built from owned text and not from a
// view.
Json to_json(AgentKind value) { return std::string(json_name(value)); }
Json to_json(TransportKind value) { return std::string(json_name(value)); }
Json to_json(AttachOutcome value) { return std::string(json_name(value)); }
Json to_json(SafetyFailureKind value) { return std::string(json_name(value)); }
Json to_json(DurationBucket value) { return std::string(json_name(value)); }
Json to_json(SessionCountBucket value) { return std::string(json_name(value)); }
Json to_json(DropCountBucket value) { return std::string(json_name(value)); }

Json to_json(const TelemetryEventKind& event) {
  using K = TelemetryEventKind;
  Json out = Json::object();
  // The variant's index picks the name, so reordering the alternatives without the names would
  // mislabel events.
  out["kind"] = std::string(kTelemetryEventKindNames[event.value.index()]);
  // Generic because the two capture structs share member names but no base type.
  auto capture = [&out](const auto& e) {
    out["agent"] = to_json(e.agent);
    out["transport"] = to_json(e.transport);
    out["sessionCount"] = to_json(e.session_count);
  };
  // There is one handler for each alternative and no catch-all, so adding a kind to the variant
  // stops this from compiling until its fields are written here. Fields go out in the order of
  // kEventKeys.
  std::visit(
      Overloaded{
          [&](const K::CaptureStarted& e) { capture(e); },
          [&](const K::CaptureCancelled& e) { capture(e); },
          [&](const K::HudShown& e) { out["shownFor"] = to_json(e.shown_for); },
          [&](const K::TargetSelected& e) { out["selectionTook"] = to_json(e.selection_took); },
          [&](const K::AttachCompleted& e) {
            out["transport"] = to_json(e.transport);
            out["outcome"] = to_json(e.outcome);
          },
          [&](const K::SafetyValidationFailed& e) {
            out["transport"] = to_json(e.transport);
            out["failure"] = to_json(e.failure);
          },
          [&](const K::WeeklyDropCount& e) { out["drops"] = to_json(e.drops); },
          [](const K::AbnormalExitDetected&) {},
      },
      event.value);
  return out;
}

// Wraps the event under its own "event" key, beside the id and day, which are written as given
// with no check of their format.
Json to_json(const TelemetryEvent& event) {
  Json out = Json::object();
  out["installId"] = event.install_id;
  out["occurredAt"] = event.occurred_at;
  out["event"] = to_json(event.event);
  return out;
}

JsonResult<TelemetryEventKind> read_telemetry_event_kind(const Json& value,
                                                         const std::string& path) {
  std::size_t kind = 0;
  if (value.is_array()) {
    // Must come before value[0] is read, as an empty array has no kind to look at.
    if (value.empty()) {
      return support::unexpected(
          support::JsonError{"invalid length 0, expected the kind and its fields", path});
    }
    TW_ASSIGN_OR_RETURN(kind, read_kind_name(value[0], support::json_path_index(path, 0)));
    // By position, a value left out would read as absent: the count must be exact.
    if (value.size() != kEventKeys[kind].size()) {
      // The expected count includes the kind itself: ["hudShown"] has length 1 where 2 are needed,
      // for the kind and shownFor.
      return support::unexpected(support::JsonError{
          fmt::format("invalid length {}, expected {} elements for `{}`", value.size(),
                      kEventKeys[kind].size(), kTelemetryEventKindNames[kind]),
          path});
    }
  } else if (value.is_object()) {
    auto name = value.find("kind");
    if (name == value.end()) {
      return support::unexpected(support::JsonError{"missing field `kind`", path});
    }
    // The error path points at the "kind" entry, not at the whole event.
    TW_ASSIGN_OR_RETURN(kind, read_kind_name(*name, support::json_path_key(path, "kind")));
  } else {
    return support::unexpected(support::invalid_type(value, "a map or a sequence", path));
  }
  // Opened only now because the permitted keys depend on the kind. "kind" is among them since it
  // is still part of the value: leaving it out would make an object's own "kind" an unknown key
  // and shift the array positions by one. A field of another kind, such as "agent" in a hudShown
  // object, is rejected.
  TW_ASSIGN_OR_RETURN(auto rec,
                      support::RecordReader::open(value, path,
                                                  {kEventKeys[kind], support::UnknownKeys::Reject,
                                                   /*by_position=*/true}));
  return read_event_fields(kind, rec);
}

}  // namespace tarnwick::core::telemetry
