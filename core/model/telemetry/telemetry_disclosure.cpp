/*
 * Builds the text that tells the user which usage data is collected and which never is, and writes
 * it as JSON. for_build() picks the notice, then walks the metrics, joining an id, label and field
 * list from collected_row() with a sentence from detail(). The sentences spell out the possible
 * values from the enumeration arrays, through the disclosure_label() overloads, so the text
 * follows the categories. The install identifier and the fixed never-collected rows are added
 * last.
 */
#include "core/model/telemetry/telemetry_disclosure.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "support/json.hpp"

namespace tarnwick::core::telemetry {
namespace {

// In this table and the five after it, a label's position is the numeric value of its enumerator.
// Reordering an enumeration without its table would put the wrong words before the user.
constexpr std::array<std::string_view, 4> kAgentLabels = {"Claude Code", "Codex", "unknown",
                                                          "other"};
constexpr std::array<std::string_view, 8> kTransportLabels = {
    "tmux", "iTerm2", "Terminal.app", "Ghostty", "cmux", "Muxy", "detect-only terminal", "other"};
constexpr std::array<std::string_view, 3> kAttachOutcomeLabels = {"succeeded", "failed", "other"};
constexpr std::array<std::string_view, 7> kSafetyFailureLabels = {"session missing",
                                                                  "agent missing",
                                                                  "identity conflict",
                                                                  "input blocked",
                                                                  "agent state",
                                                                  "first-use notice not confirmed",
                                                                  "other"};
constexpr std::array<std::string_view, 6> kDurationLabels = {
    "under 0.5 s", "0.5 to 1 s", "1 to 2 s", "2 to 5 s", "5 to 10 s", "10 s or more"};
constexpr std::array<std::string_view, 6> kDropCountLabels = {"0",       "1 to 2",   "3 to 5",
                                                              "6 to 10", "11 to 20", "21 or more"};

// The terminal categories a capture event can carry: those that stay themselves.
std::vector<TransportKind> capture_transport_kinds() {
  // Keeps a kind only if coarse() maps it to itself. A kind that coarse() folds into another is
  // left out, so the capture texts do not promise a distinction the event lacks. The order of
  // kTransportKinds is kept.
  std::vector<TransportKind> kinds;
  std::copy_if(kTransportKinds.begin(), kTransportKinds.end(), std::back_inserter(kinds),
               [](TransportKind kind) { return coarse(kind) == kind; });
  return kinds;
}

// The title views a literal, while the labels are built at run time and so need a string that owns
// them.
struct ValueSet {
  std::string_view title;
  std::string labels;
};

// Each set becomes a sentence of its own after the base, which must bring its own full stop: base
// "Time." with title "Ranges" and labels "short" gives "Time. Ranges: short." With no sets, the
// base comes back unchanged.
std::string with_value_sets(std::string_view base, const std::vector<ValueSet>& sets) {
  std::string text(base);
  for (const ValueSet& set : sets) {
    text += ' ';
    text += set.title;
    text += ": ";
    text += set.labels;
    text += '.';
  }
  return text;
}

// Lets callers pass a whole array of any size; the span only borrows it for the length of the
// call.
template <typename Enum, std::size_t N>
std::string all_labels(const std::array<Enum, N>& values) {
  return value_list(std::span<const Enum>(values));
}

// Shared by the started and cancelled texts so that the two list the same values. The local vector
// can end with this function, because the label text made from it is held in strings of its own.
std::vector<ValueSet> capture_sets() {
  const auto transports = capture_transport_kinds();
  return {{"Agent kinds", all_labels(kAgentKinds)},
          {"Terminal kinds", value_list(std::span<const TransportKind>(transports))},
          {"Session ranges", all_labels(kSessionCountBuckets)}};
}

// Id and label view literals, so they outlive the row; the field names are owned and can be moved
// out of it.
struct CollectedRow {
  std::string_view id;
  std::string_view label;
  std::vector<std::string> fields;
};

// The field names state what each event carries, so a change to an event's data needs a change
// here and in detail(). The last metric breaks out to the return after the switch, which gives
// every path a value without a default label; compilers can then warn about a metric that has no
// case.
CollectedRow collected_row(CollectedMetric metric) {
  switch (metric) {
    case CollectedMetric::CaptureStarted:
      return {"captureStarted", "Capture started", {"agent", "transport", "sessionCount"}};
    case CollectedMetric::CaptureCancelled:
      return {"captureCancelled", "Capture cancelled", {"agent", "transport", "sessionCount"}};
    case CollectedMetric::HudShown:
      return {"hudShown", "HUD display time", {"shownFor"}};
    case CollectedMetric::TargetSelected:
      return {"targetSelected", "Target selection time", {"selectionTook"}};
    case CollectedMetric::AttachCompleted:
      return {"attachCompleted", "Attach result", {"transport", "outcome"}};
    case CollectedMetric::SafetyValidationFailed:
      return {"safetyValidationFailed", "Safety check refusal type", {"transport", "failure"}};
    case CollectedMetric::WeeklyDropCount:
      return {"weeklyDropCount", "Weekly Drop count", {"drops"}};
    case CollectedMetric::AbnormalExitDetected:
      break;
  }
  return {"abnormalExitDetected", "Unexpected quit", {}};
}

// Views are enough here because the whole table is constant; for_build() copies the text into
// strings.
struct NeverCollectedRow {
  std::string_view id;
  std::string_view label;
  std::string_view detail;
};

constexpr NeverCollectedRow kNeverCollectedRows[] = {
    {"imagePath", "Captured images", "No screenshot, thumbnail or image file name."},
    {"promptText", "Prompt contents", "Nothing you type or paste into a prompt."},
    {"fullPath", "Full file paths", "No file or folder path on your Mac."},
    {"branch", "Repository and branch names", "No repository, project or branch name."},
    {"terminalOutput", "Terminal output", "Nothing a terminal prints."},
    {"accountName", "User account names", "No macOS, shell or service account name."},
    {"hostAlias", "SSH host aliases", "No host name or alias of a remote session."},
    {"remotePath", "Remote paths", "No path on a remote machine."},
};

// States the identifier's whole life, from opting in to opting out and in again, so it has to
// change together with that behaviour.
constexpr std::string_view kInstallIdDetail =
    "A random value used to count installs, not people. It cannot point to you, but it is "
    "not fully anonymous. It will be created when you opt in, deleted when you opt out, and "
    "replaced by a new value if you opt in again. Every shared event will carry it together "
    "with the day (UTC) the event happened.";

// Used when the build has no usage service; with one, uploading_notice() takes its place.
constexpr std::string_view kSendsNothingNotice =
    "This version of Tarnwick sends nothing. Your choice is saved now and takes effect when "
    "usage sharing arrives in a later update.";

// The host and the operator clause go in exactly as given, and the full stop after the clause is
// added here. A clause with its own full stop would end up with two.
std::string uploading_notice(const UsageService& service) {
  return "When usage sharing is on, this version of Tarnwick uploads the items below to " +
         service.host + ", " + service.operator_clause +
         ". Raw events are deleted after 90 days and weekly totals after 2 years. Turning it "
         "off deletes the queue and the install identifier on this Mac.";
}

}  // namespace

std::string_view disclosure_label(AgentKind value) {
  return kAgentLabels[static_cast<std::size_t>(value)];
}
std::string_view disclosure_label(TransportKind value) {
  return kTransportLabels[static_cast<std::size_t>(value)];
}
std::string_view disclosure_label(AttachOutcome value) {
  return kAttachOutcomeLabels[static_cast<std::size_t>(value)];
}
std::string_view disclosure_label(SafetyFailureKind value) {
  return kSafetyFailureLabels[static_cast<std::size_t>(value)];
}
std::string_view disclosure_label(DurationBucket value) {
  return kDurationLabels[static_cast<std::size_t>(value)];
}
std::string_view disclosure_label(DropCountBucket value) {
  return kDropCountLabels[static_cast<std::size_t>(value)];
}

// Returns a string, unlike the other overloads, because the label is worked out from the lower
// bounds rather than looked up. If the bounds were 0, 1, 2 and 5, the labels would be "0", "1", "2
// to 4" and "5 or more".
std::string disclosure_label(SessionCountBucket value) {
  const auto index = static_cast<std::size_t>(value);
  const std::size_t lower = kSessionCountLowerBounds[index];
  // The last bucket has no upper end. It must be dealt with before the next bound is read, which
  // would lie past the array.
  if (index + 1 == kSessionCountLowerBounds.size()) return std::to_string(lower) + " or more";
  const std::size_t next = kSessionCountLowerBounds[index + 1];
  // A bucket that holds a single count is written as that number, not as a range such as "1 to 1".
  if (next == lower + 1) return std::to_string(lower);
  return std::to_string(lower) + " to " + std::to_string(next - 1);
}

// The captures list the reduced terminal kinds of capture_sets(), while the attach and safety
// texts list every entry of kTransportKinds. The switch ends in the same way as the one in
// collected_row().
std::string detail(CollectedMetric metric) {
  switch (metric) {
    case CollectedMetric::CaptureStarted:
      return with_value_sets(
          "One count each time a capture starts, with the agent kind, the terminal kind and a "
          "range for how many sessions were open.",
          capture_sets());
    case CollectedMetric::CaptureCancelled:
      return with_value_sets(
          "One count each time a capture is cancelled, with the same agent kind, terminal kind "
          "and session range.",
          capture_sets());
    case CollectedMetric::HudShown:
      return with_value_sets("How long the HUD stayed open, as a time range.",
                             {{"Time ranges", all_labels(kDurationBuckets)}});
    case CollectedMetric::TargetSelected:
      return with_value_sets("How long choosing a session took, as a time range.",
                             {{"Time ranges", all_labels(kDurationBuckets)}});
    case CollectedMetric::AttachCompleted:
      return with_value_sets(
          "Whether attaching to a terminal succeeded or failed, with the terminal kind.",
          {{"Terminal kinds", all_labels(kTransportKinds)},
           {"Results", all_labels(kAttachOutcomes)}});
    case CollectedMetric::SafetyValidationFailed:
      return with_value_sets(
          "Which safety check stopped a Drop, as a category, with the terminal kind. Never the "
          "value the check looked at.",
          {{"Terminal kinds", all_labels(kTransportKinds)},
           {"Categories", all_labels(kSafetyFailureKinds)}});
    case CollectedMetric::WeeklyDropCount:
      return with_value_sets("How many Drops this install completed in a week, as a range.",
                             {{"Ranges", all_labels(kDropCountBuckets)}});
    case CollectedMetric::AbnormalExitDetected:
      break;
  }
  return "That the previous run ended unexpectedly. No crash details.";
}

// The service decides the notice only; the items listed are the same with or without one.
TelemetryDisclosure TelemetryDisclosure::for_build(const std::optional<UsageService>& service) {
  TelemetryDisclosure disclosure;
  disclosure.notice = service ? uploading_notice(*service) : std::string(kSendsNothingNotice);
  // Counts through the enumeration by number, which needs AbnormalExitDetected to stay the last
  // metric and the values to run from zero without gaps. A metric added after it would not be
  // listed.
  for (std::size_t i = 0; i <= static_cast<std::size_t>(CollectedMetric::AbnormalExitDetected);
       ++i) {
    const auto metric = static_cast<CollectedMetric>(i);
    CollectedRow row = collected_row(metric);
    // Only the fields are moved out of the row; the id and label are views and have to be copied
    // into strings.
    disclosure.collected.emplace_back(std::string(row.id), std::string(row.label), detail(metric),
                                      std::move(row.fields));
  }
  // The identifier is not a metric of its own, so the loop cannot produce it. It is listed with
  // the day because the two travel together on each shared event.
  disclosure.collected.emplace_back("installId", "Anonymous install identifier",
                                    std::string(kInstallIdDetail),
                                    std::vector<std::string>{"installId", "occurredAt"});
  for (const NeverCollectedRow& row : kNeverCollectedRows) {
    // The field list is empty because these items have no event field to name.
    disclosure.never_collected.emplace_back(std::string(row.id), std::string(row.label),
                                            std::string(row.detail), std::vector<std::string>{});
  }
  return disclosure;
}

support::Json to_json(const TelemetryDisclosureItem& item) {
  support::Json out = support::Json::object();
  out["id"] = item.id;
  out["label"] = item.label;
  out["detail"] = item.detail;
  // Made an array before the loop, so an item without fields, such as the unexpected quit, is
  // written with [] and not null.
  out["fields"] = support::Json::array();
  for (const auto& field : item.fields) out["fields"].push_back(field);
  return out;
}

support::Json to_json(const TelemetryDisclosure& disclosure) {
  support::Json out = support::Json::object();
  out["notice"] = disclosure.notice;
  // Both lists are set up as arrays first for the same reason, and their items keep the order in
  // which for_build() added them.
  out["collected"] = support::Json::array();
  for (const auto& item : disclosure.collected) out["collected"].push_back(to_json(item));
  out["neverCollected"] = support::Json::array();
  for (const auto& item : disclosure.never_collected) {
    out["neverCollected"].push_back(to_json(item));
  }
  return out;
}

}  // namespace tarnwick::core::telemetry
