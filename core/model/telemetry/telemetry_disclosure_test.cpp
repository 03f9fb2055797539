/*
 * Pins the exact text users read about usage sharing by comparing the compact JSON of a whole
 * disclosure with literal strings. Each of the first two tests builds a disclosure with for_build,
 * writes it through to_json and to_compact_json, and expects its own notice followed by the shared
 * kRows. The last test calls the label, list and detail helpers directly. Because the comparison
 * covers every byte, a changed word, key name, row order or enumeration label fails here and has
 * to be changed on both sides.
 */
#include "core/model/telemetry/telemetry_disclosure.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace tarnwick::core::telemetry {
namespace {

// The rows, byte for byte as the page receives them; the notice comes before them.
constexpr std::string_view kRows =
    R"("collected":[)"
    R"({"id":"captureStarted","label":"Capture started","detail":"One count each time a capture starts, with the agent kind, the terminal kind and a range for how many sessions were open. Agent kinds: Claude Code, Codex, unknown, other. Terminal kinds: tmux, iTerm2, Terminal.app, Ghostty, other. Session ranges: 0, 1, 2 to 3, 4 to 7, 8 to 15, 16 or more.","fields":["agent","transport","sessionCount"]},)"
    R"({"id":"captureCancelled","label":"Capture cancelled","detail":"One count each time a capture is cancelled, with the same agent kind, terminal kind and session range. Agent kinds: Claude Code, Codex, unknown, other. Terminal kinds: tmux, iTerm2, Terminal.app, Ghostty, other. Session ranges: 0, 1, 2 to 3, 4 to 7, 8 to 15, 16 or more.","fields":["agent","transport","sessionCount"]},)"
    R"({"id":"hudShown","label":"HUD display time","detail":"How long the HUD stayed open, as a time range. Time ranges: under 0.5 s, 0.5 to 1 s, 1 to 2 s, 2 to 5 s, 5 to 10 s, 10 s or more.","fields":["shownFor"]},)"
    R"({"id":"targetSelected","label":"Target selection time","detail":"How long choosing a session took, as a time range. Time ranges: under 0.5 s, 0.5 to 1 s, 1 to 2 s, 2 to 5 s, 5 to 10 s, 10 s or more.","fields":["selectionTook"]},)"
    R"({"id":"attachCompleted","label":"Attach result","detail":"Whether attaching to a terminal succeeded or failed, with the terminal kind. Terminal kinds: tmux, iTerm2, Terminal.app, Ghostty, cmux, Muxy, detect-only terminal, other. Results: succeeded, failed, other.","fields":["transport","outcome"]},)"
    R"({"id":"safetyValidationFailed","label":"Safety check refusal type","detail":"Which safety check stopped a Drop, as a category, with the terminal kind. Never the value the check looked at. Terminal kinds: tmux, iTerm2, Terminal.app, Ghostty, cmux, Muxy, detect-only terminal, other. Categories: session missing, agent missing, identity conflict, input blocked, agent state, first-use notice not confirmed, other.","fields":["transport","failure"]},)"
    R"({"id":"weeklyDropCount","label":"Weekly Drop count","detail":"How many Drops this install completed in a week, as a range. Ranges: 0, 1 to 2, 3 to 5, 6 to 10, 11 to 20, 21 or more.","fields":["drops"]},)"
    R"({"id":"abnormalExitDetected","label":"Unexpected quit","detail":"That the previous run ended unexpectedly. No crash details.","fields":[]},)"
    R"({"id":"installId","label":"Anonymous install identifier","detail":"A random value used to count installs, not people. It cannot point to you, but it is not fully anonymous. It will be created when you opt in, deleted when you opt out, and replaced by a new value if you opt in again. Every shared event will carry it together with the day (UTC) the event happened.","fields":["installId","occurredAt"]}],)"
    R"("neverCollected":[)"
    R"({"id":"imagePath","label":"Captured images","detail":"No screenshot, thumbnail or image file name.","fields":[]},)"
    R"({"id":"promptText","label":"Prompt contents","detail":"Nothing you type or paste into a prompt.","fields":[]},)"
    R"({"id":"fullPath","label":"Full file paths","detail":"No file or folder path on your Mac.","fields":[]},)"
    R"({"id":"branch","label":"Repository and branch names","detail":"No repository, project or branch name.","fields":[]},)"
    R"({"id":"terminalOutput","label":"Terminal output","detail":"Nothing a terminal prints.","fields":[]},)"
    R"({"id":"accountName","label":"User account names","detail":"No macOS, shell or service account name.","fields":[]},)"
    R"({"id":"hostAlias","label":"SSH host aliases","detail":"No host name or alias of a remote session.","fields":[]},)"
    R"({"id":"remotePath","label":"Remote paths","detail":"No path on a remote machine.","fields":[]}]})";

// The expected text is joined from two halves: this literal opens the object and ends after the
// comma behind the notice, and kRows continues with "collected" and closes the object. That also
// fixes the key order as notice, collected, neverCollected.
TEST(TelemetryDisclosure, CompactWithoutAUsageService) {
  EXPECT_EQ(support::to_compact_json(to_json(TelemetryDisclosure::for_build(std::nullopt))),
            std::string(R"({"notice":"This version of Tarnwick sends nothing. Your choice is )"
                        R"(saved now and takes effect when usage sharing arrives in a later )"
                        R"(update.",)") +
                std::string(kRows));
}

// The notice is put together from both service fields: the host, a comma, then the operator
// clause, closed by a full stop. Both values must therefore read as parts of one sentence, and
// neither brings its own final punctuation.
TEST(TelemetryDisclosure, CompactWithAUsageService) {
  const UsageService service{"usage.example.org", "run by the Example project"};
  EXPECT_EQ(support::to_compact_json(to_json(TelemetryDisclosure::for_build(service))),
            std::string(R"({"notice":"When usage sharing is on, this version of Tarnwick )"
                        R"(uploads the items below to usage.example.org, run by the Example )"
                        R"(project. Raw events are deleted after 90 days and weekly totals )"
                        R"(after 2 years. Turning it off deletes the queue and the install )"
                        R"(identifier on this Mac.",)") +
                std::string(kRows));
  // Only the notice differs.
  auto with = TelemetryDisclosure::for_build(service);
  // Built from the same fixed texts but without a service, so a difference between the two objects
  // can only come from the argument.
  auto without = TelemetryDisclosure::for_build(std::nullopt);
  // The comparison is member by member and in order, so it covers id, label, detail and fields of
  // each row, apart from the JSON writer that the checks above go through.
  EXPECT_EQ(with.collected, without.collected);
  EXPECT_EQ(with.never_collected, without.never_collected);
}

// The session-range labels come from the buckets' lower bounds, not from a second list.
TEST(TelemetryDisclosure, LabelsAndValueLists) {
  // With lower bounds 0, 1, 2, 4, 8 and 16, a range runs up to one less than the next bound: 4 and
  // 8 give "4 to 7". Where both ends are equal, as for 1 and 2, a single number is shown, and the
  // last range has no next bound, so it reads "16 or more".
  std::vector<std::string> ranges;
  for (auto bucket : kSessionCountBuckets) ranges.push_back(disclosure_label(bucket));
  EXPECT_EQ(ranges,
            (std::vector<std::string>{"0", "1", "2 to 3", "4 to 7", "8 to 15", "16 or more"}));
  // An empty span never enters the joining loop, so the result is an empty string with no
  // separator. The span type is written out because the template cannot deduce Enum from a plain
  // array.
  EXPECT_EQ(value_list(std::span<const TransportKind>{}), "");
  // Other is the last enumerator but stands first here, which shows that the list keeps the order
  // it is given and does not sort by enumeration value.
  const SafetyFailureKind pair[] = {SafetyFailureKind::Other, SafetyFailureKind::SessionMissing};
  EXPECT_EQ(value_list(std::span<const SafetyFailureKind>(pair)), "other, session missing");
  // HudShown has one value set, so its base sentence is followed by a single " Time ranges: ..."
  // part. Metrics with several sets, such as the capture rows above, repeat that pattern once for
  // each set.
  EXPECT_EQ(detail(CollectedMetric::HudShown),
            "How long the HUD stayed open, as a time range. Time ranges: under 0.5 s, 0.5 to 1 "
            "s, 1 to 2 s, 2 to 5 s, 5 to 10 s, 10 s or more.");
}

}  // namespace
}  // namespace tarnwick::core::telemetry
