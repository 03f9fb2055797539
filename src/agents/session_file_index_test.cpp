/*
 * Checks the two halves of the index apart from each other. The pane tests build an index in
 * memory from JSON text and compare the whole outcome, so they need no files and no real clock.
 * They start from one record that passes every check and alter it, which ties the expected reason
 * to the altered key. The probe test works on a real folder and looks only at which files are
 * taken up and under which pid; its contents are mostly not JSON, since scanning does not parse.
 */
#include "src/agents/session_file_index.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "src/agents/self_report_test_support.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::agents {
namespace {

using support::Json;

// 2026-01-05T10:20:30Z, a Monday.
constexpr std::int64_t kStart = 1767608430000;
// One minute after the start, so the usual status time of kNow - 5000 lies after the process start
// and before the present.
constexpr std::int64_t kNow = kStart + 60000;

// A session file that passes every check for pid 512 started at kStart.
Json usable_record() {
  // There is no procStart here, so the start check runs on startedAt unless a case adds the other
  // key.
  return Json{{"pid", 512},          {"version", "2.1.119"}, {"kind", "interactive"},
              {"startedAt", kStart}, {"status", "busy"},     {"statusUpdatedAt", kNow - 5000},
              {"tmux", "work:@1.%3"}};
}

// Takes the record by value and changes the copy, so the shared usable record stays intact and
// calls can be nested to change several keys.
Json with(Json record, const std::string& key, Json value) {
  record[key] = std::move(value);
  return record;
}

Json without(Json record, const std::string& key) {
  record.erase(key);
  return record;
}

// One row of the table below: the file's bytes, the label of the pane that asks, and the full
// outcome expected.
struct SessionCase {
  const char* why;
  std::string file;  // the bytes of 512.json
  std::optional<std::string_view> label;
  SelfReportOutcome want;
};

TEST(SessionFileIndex, ChecksTheFileOfThePaneInOrder) {
  const SelfReportOutcome busy{
      Present{kNow - 5000, SelfReportStatus::Busy, SelfReportSource::ClaudeSessionFile}};
  auto absent = [](SelfReportAbsence reason) { return SelfReportOutcome{Absent{reason}}; };
  const std::optional<std::string_view> label = "work:@1.%3";
  const Json usable = usable_record();
  // The absent rows follow the order of the checks in observe_pane, with passing rows at the
  // limits between them. A null tmux counts as missing, which is why the label "other" still gives
  // busy. 9223372036854775808 is one more than a signed 64-bit number holds. In the procStart
  // rows, "Mon Jan  5 10:20:30 2026" equals kStart and so outweighs a startedAt of 0, while "Tue"
  // disagrees with the date, does not parse and leaves startedAt to decide.
  const SessionCase cases[] = {
      {"usable", usable.dump(), label, busy},
      {"unknown keys and null values", with(with(usable, "model", "x"), "tmux", nullptr).dump(),
       "other", busy},
      {"no tmux key matches any pane", without(usable, "tmux").dump(), "other", busy},
      {"a pane without label", usable.dump(), std::nullopt, busy},
      {"no pid key", without(usable, "pid").dump(), label, busy},
      {"the first version that reports", with(usable, "version", "2.1.119-beta.2").dump(), label,
       busy},
      {"text that is no JSON", "{\"pid\": 512", label, absent(SelfReportAbsence::Malformed)},
      {"a repeated key", R"({"pid": 512, "pid": 512})", label,
       absent(SelfReportAbsence::Malformed)},
      {"text after the record", usable.dump() + " {}", label, absent(SelfReportAbsence::Malformed)},
      {"a pid of the wrong type", with(usable, "pid", "512").dump(), label,
       absent(SelfReportAbsence::Malformed)},
      {"a time beyond 64 bits", with(usable, "startedAt", 9223372036854775808u).dump(), label,
       absent(SelfReportAbsence::Malformed)},
      {"an array", "[]", label, absent(SelfReportAbsence::Malformed)},
      {"another pid than the file name", with(usable, "pid", 513).dump(), label,
       absent(SelfReportAbsence::PidMismatch)},
      {"too old a version", with(usable, "version", "2.1.118").dump(), label,
       absent(SelfReportAbsence::VersionTooOld)},
      {"a version without patch", with(usable, "version", "2.1").dump(), label,
       absent(SelfReportAbsence::VersionTooOld)},
      {"no version", without(usable, "version").dump(), label,
       absent(SelfReportAbsence::VersionTooOld)},
      {"not interactive", with(usable, "kind", "background").dump(), label,
       absent(SelfReportAbsence::NotInteractive)},
      {"no kind", without(usable, "kind").dump(), label, absent(SelfReportAbsence::NotInteractive)},
      {"a status in another case", with(usable, "status", "Busy").dump(), label,
       absent(SelfReportAbsence::UnknownStatus)},
      {"started 2000 ms after the process", with(usable, "startedAt", kStart + 2000).dump(), label,
       busy},
      {"started 2000 ms before it", with(usable, "startedAt", kStart - 2000).dump(), label, busy},
      {"started 2001 ms after it", with(usable, "startedAt", kStart + 2001).dump(), label,
       absent(SelfReportAbsence::StartMismatch)},
      {"started 2001 ms before it", with(usable, "startedAt", kStart - 2001).dump(), label,
       absent(SelfReportAbsence::StartMismatch)},
      {"no start at all", without(usable, "startedAt").dump(), label,
       absent(SelfReportAbsence::StartMismatch)},
      {"the ps start time wins over startedAt",
       with(with(usable, "startedAt", 0), "procStart", "Mon Jan  5 10:20:30 2026").dump(), label,
       busy},
      {"a ps start time that does not read falls back to startedAt",
       with(usable, "procStart", "Tue Jan  5 10:20:30 2026").dump(), label, busy},
      {"another pane's label", usable.dump(), "work:@1.%4",
       absent(SelfReportAbsence::PaneMismatch)},
      {"updated 1000 ms from now", with(usable, "statusUpdatedAt", kNow + 1000).dump(), label,
       SelfReportOutcome{
           Present{kNow + 1000, SelfReportStatus::Busy, SelfReportSource::ClaudeSessionFile}}},
      {"updated 1001 ms from now", with(usable, "statusUpdatedAt", kNow + 1001).dump(), label,
       absent(SelfReportAbsence::InTheFuture)},
  };
  // Only 512 gets a file, so its neighbours show that processes without one do not disturb the
  // search.
  const std::vector<std::uint32_t> pane_pids = {500, 512, 600};
  // The start of 600 is far from kStart: looking up the wrong process would turn the passing rows
  // into StartMismatch.
  const ProcessStartTimes start_times = {{512, kStart}, {600, 0}};
  for (const auto& c : cases) {
    SessionFileIndex index{{{512, c.file}}};
    // The row's text is printed on failure, and the loop goes on to the remaining rows.
    EXPECT_EQ(index.observe_pane(pane_pids, start_times, c.label, kNow), c.want) << c.why;
  }
}

TEST(SessionFileIndex, OneFileAmongThePanesProcesses) {
  const std::string usable = usable_record().dump();
  const ProcessStartTimes start_times = {{512, kStart}};
  const std::vector<std::uint32_t> pane_pids = {500, 512, 600};
  // Passes no label, which leaves the pane check out of these cases.
  auto outcome = [&](SessionFileIndex index) {
    return index.observe_pane(pane_pids, start_times, std::nullopt, kNow);
  };
  // A Claude Code process and a second one started under it.
  EXPECT_EQ(outcome({{{512, usable}, {600, usable}}}),
            SelfReportOutcome{Absent{SelfReportAbsence::Ambiguous}});
  // Pid 7 has a good file but does not belong to the pane.
  EXPECT_EQ(outcome({{{7, usable}}}), SelfReportOutcome{Absent{SelfReportAbsence::NotFound}});
  // The running process's start time is not known.
  SessionFileIndex index{{{512, usable}}};
  EXPECT_EQ(index.observe_pane(pane_pids, {}, std::nullopt, kNow),
            SelfReportOutcome{Absent{SelfReportAbsence::StartMismatch}});
}

TEST(SessionFileProbe, ReadsOnlyRegularFilesNamedAfterAPid) {
  support::TestFolder folder;
  // These names are valid: leading zeros are dropped, 4294967295 is the largest 32-bit pid, and
  // the last two files are named after their own size, one at the limit and one a byte over it.
  folder.write("512.json", "five twelve");
  folder.write("0042.json", "forty-two");
  folder.write("4294967295.json", "largest");
  folder.write("65536.json", std::string(kMaxSessionFileBytes, 'x'));
  folder.write("65537.json", std::string(kMaxSessionFileBytes + 1, 'x'));
  // Each name breaks one rule: a letter among the digits, no digits, a sign, a number one too
  // large, a further suffix, or capitals in the suffix.
  for (const char* name :
       {"12a.json", "abc.json", ".json", "+5.json", "4294967296.json", "7.json.bak", "8.JSON"}) {
    folder.write(name, "ignored");
  }
  // The link leads to a file that is itself accepted, so only the refusal to follow links can keep
  // 77 out.
  std::filesystem::create_symlink(folder / "512.json", folder / "77.json");
  std::filesystem::create_directory(folder / "79.json");
  // Nobody ever writes to this FIFO; opening it plainly would wait forever.
  ASSERT_EQ(::mkfifo((folder / "78.json").c_str(), 0600), 0);

  SessionFileIndex index = SessionFileProbe{folder.path().string()}.scan();
  std::map<std::uint32_t, std::string> want = {
      {42, "forty-two"},
      {512, "five twelve"},
      {65536, std::string(kMaxSessionFileBytes, 'x')},
      {4294967295u, "largest"},
  };
  // Comparing whole maps also catches a file that should have been left out.
  EXPECT_EQ(index.files, want);

  // A missing folder must give an empty index, not an exception.
  EXPECT_TRUE(SessionFileProbe{folder / "missing"}.scan().files.empty());
}

}  // namespace
}  // namespace tarnwick::agents
