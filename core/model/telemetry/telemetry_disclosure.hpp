#pragma once
// What usage sharing sends and what it never collects, in plain words, as the settings
// and onboarding pages show it. Built on each request from fixed texts and from the
// labels of the usage-event enumerations, so every list of values it shows is the list
// an event can carry. Plain values; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/telemetry/telemetry_event.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core::telemetry {

// The service a build uploads usage data to, as the uploading notice names it.
struct UsageService {
  std::string host;
  std::string operator_clause;  // who runs it, e.g. "run by the Tarnwick project"

  bool operator==(const UsageService&) const = default;
};

// One row: a stable id, a title, the sentences under it, and the payload keys it covers.
struct TelemetryDisclosureItem {
  TelemetryDisclosureItem(std::string id, std::string label, std::string detail,
                          std::vector<std::string> fields)
      : id(std::move(id)),
        label(std::move(label)),
        detail(std::move(detail)),
        fields(std::move(fields)) {}

  std::string id;
  std::string label;
  std::string detail;
  std::vector<std::string> fields;

  bool operator==(const TelemetryDisclosureItem&) const = default;
};

// The usage event kinds as disclosure rows, in the order of the event kinds.
enum class CollectedMetric : std::uint8_t {
  CaptureStarted,
  CaptureCancelled,
  HudShown,
  TargetSelected,
  AttachCompleted,
  SafetyValidationFailed,
  WeeklyDropCount,
  AbnormalExitDetected,
};

// Kinds of data that are never collected, in the order they are listed.
enum class NeverCollected : std::uint8_t {
  ImagePath,
  PromptText,
  FullPath,
  Branch,
  TerminalOutput,
  AccountName,
  HostAlias,
  RemotePath,
};

// A metric's base sentence, then " {title}: {labels}." for each of its value sets.
std::string detail(CollectedMetric metric);

std::string_view disclosure_label(AgentKind value);
std::string_view disclosure_label(TransportKind value);
std::string_view disclosure_label(AttachOutcome value);
std::string_view disclosure_label(SafetyFailureKind value);
std::string_view disclosure_label(DurationBucket value);
// Made from the lower bounds: "0", "1", "2 to 3", ..., "16 or more".
std::string disclosure_label(SessionCountBucket value);
std::string_view disclosure_label(DropCountBucket value);

// The labels of `values`, joined with ", ".
template <typename Enum>
std::string value_list(std::span<const Enum> values) {
  std::string joined;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += disclosure_label(values[i]);
  }
  return joined;
}

struct TelemetryDisclosure {
  std::string notice;
  std::vector<TelemetryDisclosureItem> collected;        // the eight metrics, then the install id
  std::vector<TelemetryDisclosureItem> never_collected;  // the eight NeverCollected rows

  // With a service, the notice says where the items go; without one, that this build
  // sends nothing. The rows are the same either way.
  static TelemetryDisclosure for_build(const std::optional<UsageService>& service);

  bool operator==(const TelemetryDisclosure&) const = default;
};

support::Json to_json(const TelemetryDisclosureItem& item);
support::Json to_json(const TelemetryDisclosure& disclosure);

}  // namespace tarnwick::core::telemetry
