/*
 * These tests run the rollout scan and the pane report against real files in a temporary folder.
 * The first builds a whole sessions tree and compares the full index. The second keeps one
 * matching candidate and varies the rollout's bytes and the clock; the third keeps the bytes and
 * varies the candidates and the process start. The last two build their index by hand, so a change
 * to the scan's rules does not disturb them. Times derive from one session start, which keeps each
 * limit visible as a plain offset.
 */
#include "src/agents/rollout_probe.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "src/agents/self_report_test_support.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::agents {
namespace {

// 2026-01-05T10:20:30Z.
constexpr std::int64_t kSessionStart = 1767608430000;
// Must name the same instant as kSessionStart, because the scan test expects this text to come
// back as that number.
constexpr const char* kSessionTime = "2026-01-05T10:20:30.000Z";

// The line's own time is one second later than the payload's, so an index entry at kSessionStart
// shows that the payload's time was taken. Doubled braces print as single ones in fmt. `cwd` goes
// in without JSON escaping, so it must hold no quotes or backslashes.
std::string session_meta(const std::string& cwd, const std::string& originator = "codex-tui") {
  return fmt::format(
      R"({{"timestamp":"2026-01-05T10:20:31.000Z","type":"session_meta","payload":{{"id":"s","timestamp":"{}","cwd":"{}","originator":"{}","cli_version":"0.50.0"}}}})",
      kSessionTime, cwd, originator);
}

// Splits the time because strftime writes no fractions: kSessionStart + 60005 becomes
// "2026-01-05T10:21:30" and 5, printed as "10:21:30.005Z". `at_ms` must not be negative, or the
// remainder would carry a sign into the text.
std::string task_event(std::int64_t at_ms, const std::string& kind) {
  auto seconds = at_ms / 1000;
  auto millis = at_ms % 1000;
  std::time_t time = seconds;
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return fmt::format(R"({{"timestamp":"{}.{:03}Z","type":"event_msg","payload":{{"type":"{}"}}}})",
                     text, millis, kind);
}

// The two newest days here are 2026/01-old/31 and 2026/01/05. Every entry that must be left out
// differs from a good one in a single respect where possible, so a failure points at the rule that
// broke.
TEST(RolloutProbe, ScansTheTwoNewestDayFolders) {
  support::TestFolder folder;
  auto rollout = [&](const std::string& path, const std::string& first_line) {
    return folder.write("sessions/" + path,
                        first_line + "\n" + task_event(kSessionStart, "task_started") + "\n");
  };
  // Compared by components, "01-old" comes after "01" (as text, "-" comes before "/").
  std::string newest = rollout("2026/01-old/31/rollout-b.jsonl", session_meta("/w/newest"));
  // The two good files differ in name and folder but share a start time, so their order in the
  // index can only come from the file name.
  std::string second_a = rollout("2026/01/05/rollout-a.jsonl", session_meta("/w/a"));
  // A rollout from another originator still belongs in the index; the choice of "codex-tui" is
  // made later, by observe_pane.
  std::string second_b = rollout("2026/01/05/rollout-b.jsonl", session_meta("/w/b", "codex_exec"));
  // Sound rollouts, left out only because two newer day folders exist.
  rollout("2026/01/04/rollout-old.jsonl", session_meta("/w/older"));
  rollout("2025/12/31/rollout-old.jsonl", session_meta("/w/last-year"));
  // Hidden entries and other names at every level are passed over.
  rollout(".2027/01/01/rollout-hidden.jsonl", session_meta("/w/hidden"));
  rollout("2026/.13/01/rollout-hidden.jsonl", session_meta("/w/hidden"));
  rollout("2026/01/.99/rollout-hidden.jsonl", session_meta("/w/hidden"));
  // The byte 0xFF occurs in no valid UTF-8 text, so this folder is passed over although its
  // rollout is sound.
  rollout("2026/01/\xff/rollout-not-utf8.jsonl", session_meta("/w/not-utf8"));
  rollout("2026/01/05/.rollout-hidden.jsonl", session_meta("/w/hidden"));
  // Each of these two names breaks one half of the name rule: the first lacks the "rollout-"
  // start, the second the ".jsonl" ending.
  rollout("2026/01/05/notes.jsonl", session_meta("/w/other-name"));
  rollout("2026/01/05/rollout-c.json", session_meta("/w/other-name"));
  // First lines that describe no usable session.
  rollout("2026/01/05/rollout-no-originator.jsonl",
          R"({"type":"session_meta","payload":{"cwd":"/w/x","timestamp":"2026-01-05T10:20:30Z"}})");
  rollout(
      "2026/01/05/rollout-bad-time.jsonl",
      R"({"type":"session_meta","payload":{"cwd":"/w/x","originator":"codex-tui","timestamp":"today"}})");
  rollout("2026/01/05/rollout-not-meta.jsonl", task_event(kSessionStart, "task_started"));
  // The directory alone fills 256 KiB, so the whole first line is longer than that. It is
  // otherwise well formed, which leaves its length as the only reason to pass it over.
  rollout("2026/01/05/rollout-too-long.jsonl", session_meta("/w/" + std::string(256 * 1024, 'x')));
  // The line's own time stands in for a payload without one.
  std::string line_time = rollout(
      "2026/01/05/rollout-line-time.jsonl",
      R"({"timestamp":"2026-01-05T10:20:30.5Z","type":"session_meta","payload":{"cwd":"/w/l","originator":"codex-tui"}})");
  // A line time that is not text is passed over; the payload's time stands.
  std::string numeric_line_time = rollout(
      "2026/01/05/rollout-numeric-line-time.jsonl",
      R"({"timestamp":1767608431000,"type":"session_meta","payload":{"cwd":"/w/n","originator":"codex-tui","timestamp":"2026-01-05T10:20:30Z"}})");
  // A FIFO and a folder with a rollout's name: passed over, and the scan returns.
  ASSERT_EQ(::mkfifo((folder / "sessions/2026/01/05/rollout-x.jsonl").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "sessions/2026/01/05/rollout-dir.jsonl");

  RolloutIndex index = RolloutProbe{folder / "sessions"}.scan();
  // Order matters in this comparison: the newer day, then the file names ascending. The start
  // times do not sort it, as the entry at +500 ms stands before one at +0. The 500 comes from the
  // fraction in "30.5Z", read as half a second.
  const std::vector<RolloutCandidate> want = {
      {newest, "/w/newest", "codex-tui", kSessionStart},
      {second_a, "/w/a", "codex-tui", kSessionStart},
      {second_b, "/w/b", "codex_exec", kSessionStart},
      {line_time, "/w/l", "codex-tui", kSessionStart + 500},
      {numeric_line_time, "/w/n", "codex-tui", kSessionStart},
  };
  EXPECT_EQ(index.candidates, want);

  // An assertion that ends the test, since the next line reads element 0. The selected pointers
  // refer to candidates held by `index`, which must outlive them.
  ASSERT_EQ(index.select("/w/b").size(), 1u);
  EXPECT_EQ(index.select("/w/b")[0]->path, second_b);
  // Directories are compared as text, so a trailing slash is enough to miss.
  EXPECT_TRUE(index.select("/w/b/").empty());
  EXPECT_TRUE(RolloutProbe{folder / "missing"}.scan().candidates.empty());
}

// One row: the file's bytes, the clock at which it is observed and the outcome. The candidate is
// the same in all rows.
struct EventCase {
  const char* why;
  std::string content;  // the chosen rollout's bytes
  std::int64_t now_ms;
  SelfReportOutcome want;
};

// The last task event with a readable time decides, and its time is both the one reported and the
// one its age is measured from. The accepted range runs from 300000 ms old to 1000 ms ahead, both
// ends included, with a row on each side of each limit.
TEST(RolloutProbe, TheLastTaskEventIsTheReport) {
  support::TestFolder folder;
  // This is 10:21:30Z. The times written out in the rows, such as 10:21:31, lie after it, so those
  // lines are passed over for their content and not for being older.
  constexpr std::int64_t kEvent = kSessionStart + 60000;
  const std::string meta = session_meta("/w");
  const std::string started = task_event(kEvent, "task_started");
  auto present = [](std::int64_t at, SelfReportStatus status) {
    return SelfReportOutcome{Present{at, status, SelfReportSource::CodexRollout}};
  };
  auto absent = [](SelfReportAbsence reason) { return SelfReportOutcome{Absent{reason}}; };
  const std::string big_event_free(3 * 1024 * 1024, ' ');
  // The last row fills the final 1 MiB exactly: the event, its line feed, 1048576 - size - 2
  // spaces and one more line feed add up to 1048576 bytes. The event therefore begins on the first
  // byte searched, and a cut one byte later would lose it.
  const EventCase cases[] = {
      {"a started task with later lines",
       meta + "\n" + started + "\n" +
           R"({"timestamp":"2026-01-05T10:21:31Z","type":"event_msg","payload":{"type":"token_count"}})" +
           "\n" + R"({"type":"response_item","payload":{}})" + "\n",
       kEvent, present(kEvent, SelfReportStatus::Busy)},
      {"aborted after it",
       meta + "\n" + started + "\n" + task_event(kEvent + 5, "turn_aborted") + "\n", kEvent,
       present(kEvent + 5, SelfReportStatus::Idle)},
      {"completed, lines ending in CR LF",
       meta + "\r\n" + started + "\r\n" + task_event(kEvent + 5, "task_complete") + "\r\n", kEvent,
       present(kEvent + 5, SelfReportStatus::Idle)},
      {"a time that does not read is passed over",
       meta + "\n" + started + "\n" +
           R"({"timestamp":"later","type":"event_msg","payload":{"type":"task_complete"}})" + "\n",
       kEvent, present(kEvent, SelfReportStatus::Busy)},
      {"a half-written last line is passed over",
       meta + "\n" + started + "\n" + R"({"timestamp":"2026-01-05T10:21:35Z","type":"event_)",
       kEvent, present(kEvent, SelfReportStatus::Busy)},
      {"no task event", meta + "\n", kEvent, absent(SelfReportAbsence::NotFound)},
      {"300000 ms old", meta + "\n" + started, kEvent + 300000,
       present(kEvent, SelfReportStatus::Busy)},
      {"300001 ms old", meta + "\n" + started, kEvent + 300001, absent(SelfReportAbsence::Stale)},
      {"1000 ms ahead", meta + "\n" + started, kEvent - 1000,
       present(kEvent, SelfReportStatus::Busy)},
      {"1001 ms ahead", meta + "\n" + started, kEvent - 1001,
       absent(SelfReportAbsence::InTheFuture)},
      // Only the last 1 MiB is searched.
      {"the only event in the first 2 MiB of 3 MiB",
       meta + "\n" + started + "\n" + big_event_free + "\n", kEvent,
       absent(SelfReportAbsence::NotFound)},
      {"an event just inside the last 1 MiB",
       meta + "\n" + std::string(2 * 1024 * 1024, ' ') + "\n" + started + "\n" +
           std::string(1024 * 1024 - started.size() - 2, ' ') + "\n",
       kEvent, present(kEvent, SelfReportStatus::Busy)},
  };
  for (const auto& c : cases) {
    std::string path = folder.write("rollout.jsonl", c.content);
    // The candidate starts at the very moment the process does, so it is always chosen and only
    // the content and the clock decide the outcome.
    RolloutIndex index{{{path, "/w", "codex-tui", kSessionStart}}};
    EXPECT_EQ(RolloutProbe::observe_pane(index, "/w", kSessionStart, c.now_ms), c.want) << c.why;
  }
}

// A rollout must match the directory, the originator and the start time, and exactly one may
// remain. The absence reason tells which condition failed: NotFound, NoTuiRollout, StartMismatch
// or Ambiguous, and SourceUnreadable when the chosen file cannot be read.
TEST(RolloutProbe, ChoosesTheOneInteractiveRolloutOfThePane) {
  support::TestFolder folder;
  constexpr std::int64_t kEvent = kSessionStart + 60000;
  // The file has no session line, because observe_pane takes the session's facts from the index
  // and only the event from the file.
  std::string path = folder.write("rollout.jsonl", task_event(kEvent, "task_started") + "\n");
  const SelfReportOutcome busy{
      Present{kEvent, SelfReportStatus::Busy, SelfReportSource::CodexRollout}};
  auto absent = [](SelfReportAbsence reason) { return SelfReportOutcome{Absent{reason}}; };
  // An empty `file` selects the shared rollout with its busy event. Rows give "/nonexistent" to
  // candidates that must be rejected, so choosing one of them by mistake could not yield the
  // expected outcome.
  auto candidate = [&](std::string cwd, std::string originator, std::int64_t started,
                       std::string file = "") {
    return RolloutCandidate{file.empty() ? path : file, std::move(cwd), std::move(originator),
                            started};
  };
  struct Case {
    const char* why;
    std::vector<RolloutCandidate> candidates;
    std::optional<std::int64_t> process_start;
    SelfReportOutcome want;
  };
  std::string fifo = folder / "rollout-fifo.jsonl";
  // Mode 0600 lets the test's own user open the FIFO, so the expected refusal does not rest on
  // permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A start counts when it is at least the process start minus 2000 ms; an hour later (3600000 ms)
  // is still accepted. Without a known process start no rollout can be tied to the pane, even a
  // lone one.
  const Case cases[] = {
      {"the interactive one among others",
       {candidate("/w", "codex_exec", kSessionStart, "/nonexistent"),
        candidate("/elsewhere", "codex-tui", kSessionStart, "/nonexistent"),
        candidate("/w", "codex-tui", kSessionStart)},
       kSessionStart,
       busy},
      {"no rollout in the pane's folder",
       {candidate("/elsewhere", "codex-tui", kSessionStart)},
       kSessionStart,
       absent(SelfReportAbsence::NotFound)},
      {"two interactive rollouts since the process started",
       {candidate("/w", "codex-tui", kSessionStart), candidate("/w", "codex-tui", kSessionStart)},
       kSessionStart,
       absent(SelfReportAbsence::Ambiguous)},
      // Codex ran in the same folder yesterday and finished there; that rollout is never read.
      {"an earlier session in the same folder, first in the index",
       {candidate("/w", "codex-tui", kSessionStart - 86400000, "/nonexistent"),
        candidate("/w", "codex-tui", kSessionStart)},
       kSessionStart,
       busy},
      {"an earlier session in the same folder, later in the index",
       {candidate("/w", "codex-tui", kSessionStart),
        candidate("/w", "codex-tui", kSessionStart - 86400000, "/nonexistent")},
       kSessionStart,
       busy},
      {"only earlier sessions",
       {candidate("/w", "codex-tui", kSessionStart - 86400000, "/nonexistent"),
        candidate("/w", "codex-tui", kSessionStart - 3600000, "/nonexistent")},
       kSessionStart,
       absent(SelfReportAbsence::StartMismatch)},
      {"none interactive",
       {candidate("/w", "codex_exec", kSessionStart)},
       kSessionStart,
       absent(SelfReportAbsence::NoTuiRollout)},
      {"started 2000 ms before the process",
       {candidate("/w", "codex-tui", kSessionStart - 2000)},
       kSessionStart,
       busy},
      {"started 2001 ms before it",
       {candidate("/w", "codex-tui", kSessionStart - 2001)},
       kSessionStart,
       absent(SelfReportAbsence::StartMismatch)},
      {"started long after it",
       {candidate("/w", "codex-tui", kSessionStart + 3600000)},
       kSessionStart,
       busy},
      {"no process start",
       {candidate("/w", "codex-tui", kSessionStart)},
       std::nullopt,
       absent(SelfReportAbsence::StartMismatch)},
      {"the rollout is gone",
       {candidate("/w", "codex-tui", kSessionStart, folder / "gone")},
       kSessionStart,
       absent(SelfReportAbsence::SourceUnreadable)},
      // Nobody ever writes to this FIFO; reading it plainly would wait forever.
      {"the rollout is a FIFO",
       {candidate("/w", "codex-tui", kSessionStart, fifo)},
       kSessionStart,
       absent(SelfReportAbsence::SourceUnreadable)},
  };
  for (const auto& c : cases) {
    RolloutIndex index{c.candidates};
    // The clock equals the event's time, so its age is 0 and no row can fail for being stale or in
    // the future.
    EXPECT_EQ(RolloutProbe::observe_pane(index, "/w", c.process_start, kEvent), c.want) << c.why;
  }
}

}  // namespace
}  // namespace tarnwick::agents
