/*
 * Feeds listing texts through parsing and pane lookup in one go and compares the outcome for a
 * single fixed pane and instant. The table covers the choice of entry, the status words, the start
 * time and the shapes of JSON that spoil a whole listing. A roster that never had any text is
 * checked separately at the end.
 */
#include "src/agents/agent_roster.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "src/agents/self_report_test_support.hpp"

namespace tarnwick::agents {
namespace {

// `want` is the whole outcome, so a row that expects a report also checks its start time and its
// source.
struct ListingCase {
  const char* why;
  std::string listing;
  SelfReportOutcome want;
};

TEST(AgentRoster, GivesThePaneTheReportOfItsOneInteractiveEntry) {
  // An entry may match any of these pids, not just the first; pid 7 in the rows below stands for a
  // process outside the pane.
  const std::vector<std::uint32_t> pane_pids = {100, 120, 130};
  // Start times in the rows are set against this instant: 1767608429000 lies one second before it
  // and is accepted, 1767608431001 lies 1001 ms after it and is rejected.
  constexpr std::int64_t kNow = 1767608430000;
  auto present = [](std::optional<std::int64_t> at, SelfReportStatus status) {
    return SelfReportOutcome{Present{at, status, SelfReportSource::ClaudeRoster}};
  };
  auto absent = [](SelfReportAbsence reason) { return SelfReportOutcome{Absent{reason}}; };
  // Some malformed rows also hold an entry of the pane, which tells rejection of the listing from
  // skipping the bad part. With the stray 3 merely skipped, pid 100 would be left without a status
  // and give UnknownStatus instead. An empty array is well formed and gives NotFound.
  const ListingCase cases[] = {
      {"one entry among others, unknown keys ignored",
       R"([{"pid": 7, "kind": "interactive", "status": "idle"},
           {"pid": 120, "kind": "interactive", "status": "waiting", "startedAt": 1767608429000,
            "cwd": "/w", "sessionId": "s", "name": "n", "waitingFor": "input", "model": "x"}])",
       present(1767608429000, SelfReportStatus::Waiting)},
      {"null is absent", R"([{"pid": 130, "kind": "interactive", "status": "busy", "name": null}])",
       present(std::nullopt, SelfReportStatus::Busy)},
      {"a background session does not count",
       R"([{"pid": 100, "kind": "bg", "status": "busy"},
           {"pid": 130, "kind": "interactive", "status": "idle"}])",
       present(std::nullopt, SelfReportStatus::Idle)},
      {"no entry of the pane", R"([{"pid": 7, "kind": "interactive", "status": "idle"}, {}])",
       absent(SelfReportAbsence::NotFound)},
      {"two entries of the pane",
       R"([{"pid": 100, "kind": "interactive", "status": "idle"},
           {"pid": 130, "kind": "interactive", "status": "busy"}])",
       absent(SelfReportAbsence::Ambiguous)},
      {"a status word in another case",
       R"([{"pid": 100, "kind": "interactive", "status": "Busy"}])",
       absent(SelfReportAbsence::UnknownStatus)},
      {"no status", R"([{"pid": 100, "kind": "interactive"}])",
       absent(SelfReportAbsence::UnknownStatus)},
      {"started 1001 ms from now",
       R"([{"pid": 100, "kind": "interactive", "status": "busy", "startedAt": 1767608431001}])",
       absent(SelfReportAbsence::InTheFuture)},
      {"an object instead of an array", R"({"pid": 100, "kind": "interactive", "status": "busy"})",
       absent(SelfReportAbsence::Malformed)},
      {"a repeated key", R"([{"pid": 100, "pid": 100, "kind": "interactive", "status": "busy"}])",
       absent(SelfReportAbsence::Malformed)},
      {"a pid beyond 32 bits", R"([{"pid": 4294967296, "kind": "interactive"}])",
       absent(SelfReportAbsence::Malformed)},
      {"an unused key of the wrong type", R"([{"pid": 100, "kind": "interactive", "cwd": 3}])",
       absent(SelfReportAbsence::Malformed)},
      {"a time with a fraction", R"([{"pid": 100, "startedAt": 1.5}])",
       absent(SelfReportAbsence::Malformed)},
      {"an element that is no object", R"([{"pid": 100, "kind": "interactive"}, 3])",
       absent(SelfReportAbsence::Malformed)},
      {"text after the array", "[] x", absent(SelfReportAbsence::Malformed)},
      {"white space after the array", "[]\n\t ", absent(SelfReportAbsence::NotFound)},
  };
  for (const auto& c : cases) {
    // A parse failure shows up here as the pane's absence reason, since observe_pane passes it on.
    EXPECT_EQ(AgentRoster::read_listing(c.listing).observe_pane(pane_pids, kNow), c.want) << c.why;
  }

  // Built directly, because read_listing gives no reason but Malformed.
  AgentRoster timed_out{SelfReportAbsence::SourceTimedOut};
  EXPECT_EQ(timed_out.observe_pane(pane_pids, kNow), absent(SelfReportAbsence::SourceTimedOut));
}

}  // namespace
}  // namespace tarnwick::agents
