// Reading the iTerm2 scan program's records and runs, and finding the application a
// session belongs to, over a process table the test fills.
#include "src/transports/iterm2/scan_records.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fake_process_info.hpp"
#include "src/transports/iterm2/application_instance.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

using core::SocketOutcome;
using core::SocketResultKind;

// Strings rather than characters, so that a literal such as "err" can be joined to them with a
// plus.
const std::string RS = "\x1e", US = "\x1f";

// An "ok" record with these fields after "ok"; fields the scan program leaves empty are
// given as such.
std::string ok_record(std::vector<std::string> fields) {
  // Each field brings its own separator, so 13 given fields make a record of 14 with the leading
  // "ok".
  std::string record = "ok";
  for (const auto& field : fields) record += US + field;
  return record;
}

// A process table that a test fills and the reader over it. The table must be declared first,
// because the reader is initialized from it.
struct Rig {
  std::shared_ptr<platform::FakeProcessTable> table =
      std::make_shared<platform::FakeProcessTable>();
  platform::FakeProcessInfo processes{table};

  // By default the process belongs to the account running the test; a case about another account's
  // process passes a different user.
  void add(std::uint32_t pid, std::uint32_t parent, std::string name, std::string executable,
           std::int64_t start = 1'700'000'000, std::uint32_t user = ::getuid()) {
    platform::ProcessRecord record;
    record.user = user;
    record.pid = pid;
    record.parent = parent;
    record.name = std::move(name);
    record.executable = std::move(executable);
    record.start_time = start;
    record.cwd = "/home/u/project";
    table->set(record);
  }
};

const std::string kApp = "/Applications/iTerm.app/Contents/MacOS/iTerm2";

// Each case is classified as record 3, which is why the labels made from the record number end in
// "-3".
TEST(ClassifyRecord, ReadsEachRecordOrNamesWhyNot) {
  // Fields after "ok": GUID, tty, name, window, tab, window name, cwd, command, pid,
  // application pid, application start, dead, version.
  struct Case {
    const char* why;
    std::string record;
    std::variant<core::SessionFact, SocketOutcome> expected;
  };
  // What the unchanged base record must give; the other good cases state only how they differ from
  // it.
  core::SessionFact fact;
  fact.id = "GUID-1";
  fact.title = " shell ";
  fact.tmux_session = "w0";
  fact.window_id = "0";
  fact.window_name = "dev box";
  fact.cwd = "/srv";
  fact.current_command = "vim";
  fact.socket = core::SocketRef::with_container_label("iterm2://w0t1", "w0t1");
  fact.server_version = "3.5.2";
  fact.pid = 42;
  // Taken from the record's own application pid and start time, so no entry in the process table
  // is needed.
  fact.instance = core::ServerInstanceId{900, 1'700'000'000};

  auto with = [&](auto edit) {
    core::SessionFact changed = fact;
    edit(changed);
    return changed;
  };
  // The GUID, window and version are padded to show that they are trimmed, and the title to show
  // that it is not. The list starts after "ok", so an index here is one lower than in
  // classify_record: 8 is the pid, read there as field 9.
  const std::vector<std::string> base = {" GUID-1 ",   "",     " shell ", " 0 ", "1",
                                         "dev box",    "/srv", "vim",     "42",  "900",
                                         "1700000000", "",     " 3.5.2 "};
  auto fields = [&](std::size_t index, std::string value) {
    auto changed = base;
    changed[index] = std::move(value);
    return changed;
  };
  auto failed = [](std::string label, std::string reason) {
    return SocketOutcome{core::SocketRef::with_container_label("iterm2://failed/" + label, label),
                         SocketResultKind::Failed, std::move(reason), false};
  };
  // The counts sit on both sides of the limit: dropping the last base field leaves 13 with "ok",
  // which still reads, and dropping two leaves 12, which does not.
  const Case cases[] = {
      {"every field read", ok_record(base), fact},
      {"14 fields: the version trimmed", ok_record(base), fact},
      {"exactly 13 fields: no version", ok_record({base.begin(), base.end() - 1}),
       with([](auto& f) { f.server_version = ""; })},
      {"a tty is trimmed", ok_record(fields(1, " /dev/ttys003 ")),
       with([](auto& f) { f.tty = "/dev/ttys003"; })},
      {"a pid with a plus", ok_record(fields(8, "+42")), fact},
      // With no tty to ask ps about, a pid that does not read stays unknown.
      {"a negative pid", ok_record(fields(8, "-42")), with([](auto& f) { f.pid.reset(); })},
      {"a lone plus", ok_record(fields(8, "+")), with([](auto& f) { f.pid.reset(); })},
      {"a pid with a letter", ok_record(fields(8, "4x2")), with([](auto& f) { f.pid.reset(); })},
      {"dead", ok_record(fields(11, " 1 ")), with([](auto& f) { f.pane_dead = true; })},
      {"only exactly 1 is dead", ok_record(fields(11, "yes")), fact},
      {"an empty GUID", ok_record(fields(0, "  ")),
       failed("empty-guid-3", "scan row had an empty session GUID")},
      {"12 fields", ok_record({base.begin(), base.end() - 2}),
       failed("truncated-3", "truncated or malformed RS record (12 fields)")},
      {"an err record", "err" + US + "GUID-9" + US + "0" + US + "1" + US + " no tty ",
       failed("GUID-9", " no tty ")},
      {"an err record without GUID", "err" + US + "" + US + "2" + US + "0" + US + "window gone",
       failed("err-3", "window gone")},
      {"a short err record", "err" + US + "GUID" + US + "0" + US + "1",
       failed("truncated-3", "truncated or malformed RS record (4 fields)")},
      {"something else", "hello",
       failed("truncated-3", "truncated or malformed RS record (1 fields)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Rig rig;
    // The terminal reader is left at its default, the platform's own. The case that names a tty
    // has a readable pid, so the tty is not looked up there.
    EXPECT_EQ(classify_record(3, c.record, rig.processes), c.expected);
  }
}

// Splitting gives two empty pieces, a record, another empty piece and a record. Were the empty
// ones counted, the labels would be "err-2" and "err-4".
TEST(ParseRecords, NumbersRecordsAmongTheNonEmptyOnes) {
  Rig rig;
  auto records = parse_records(RS + RS + "err" + US + US + "0" + US + "1" + US + "x" + RS + RS +
                                   "err" + US + US + "0" + US + "2" + US + "y",
                               rig.processes);
  // Stops the test here on a wrong count, since the lines below index both records.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::get<SocketOutcome>(records[0]).socket.label, "err-0");
  EXPECT_EQ(std::get<SocketOutcome>(records[1]).socket.label, "err-1");
}

// Covers both ways to an instance: the walk from 300 through 200 to 150, and the search by
// smallest pid when the walk finds nothing. The walk's answer differs from the fallback's 100, so
// the first case cannot pass by way of the fallback.
TEST(ApplicationInstance, WalksUpFromThePaneElseTakesTheSmallestIterm2) {
  struct Case {
    const char* why;
    std::optional<std::uint32_t> pane;
    std::optional<core::ServerInstanceId> expected;
  } cases[] = {
      // 300 (shell) < 200 (tmux) < 150 (iTerm2 started later than 100); 20 is another
      // account's iTerm2, never taken.
      {"the first iTerm2 above the pane", 300, core::ServerInstanceId{150, 1'700'000'150}},
      {"no pane: the smallest pid", std::nullopt, core::ServerInstanceId{100, 1'700'000'100}},
      {"a pane outside any iTerm2", 500, core::ServerInstanceId{100, 1'700'000'100}},
      {"a pane that no longer runs", 999, core::ServerInstanceId{100, 1'700'000'100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Rig rig;
    // Has the lowest pid of all and a matching path, so only its user keeps it from being the
    // fallback's answer.
    rig.add(20, 1, "iTerm2", kApp, 1'600'000'000, ::getuid() + 1);
    // Carries the right name and a pid below 100; the fallback would pick it if helpers counted.
    rig.add(50, 1, "iTerm2", "/Applications/iTerm.app/Contents/Frameworks/iTerm2 Helper");
    rig.add(100, 1, "iTerm2", kApp, 1'700'000'100);
    // Its name says nothing of iTerm2, so it has to be recognised by its executable path.
    rig.add(150, 1, "other", "/opt/com.googlecode.iterm2/iTerm2", 1'700'000'150);
    rig.add(200, 150, "tmux", "/usr/bin/tmux");
    rig.add(300, 200, "bash", "/bin/bash");
    rig.add(500, 1, "sshd", "/usr/sbin/sshd");
    EXPECT_EQ(find_application_instance(c.pane, rig.processes), c.expected);
  }
}

// Pins the limit from both sides. From 1064 it takes 64 steps up to reach the application at 1000;
// from 1065 it takes 65, one too many, so the fallback answers with pid 5.
TEST(ApplicationInstance, TheWalkStopsAfterSixtyFourSteps) {
  for (std::uint32_t depth : {64u, 65u}) {
    SCOPED_TRACE(depth);
    Rig rig;
    rig.add(1000, 1, "iTerm2", kApp);
    // A chain of `depth` processes under the application; the walk starts at its end.
    for (std::uint32_t i = 1; i <= depth; ++i) rig.add(1000 + i, 1000 + i - 1, "sh", "/bin/sh");
    rig.add(5, 1, "iTerm2", kApp, 1'600'000'000);  // the smallest, found by the fallback
    auto found = find_application_instance(1000 + depth, rig.processes);
    // Must hold before the result is dereferenced below.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, depth == 64 ? 1000u : 5u);
  }
}

// Either the name or the executable path can mark a process as iTerm2, but a helper's path
// overrules a matching name. The plain name "iTerm" with an unrelated path is not enough.
TEST(ApplicationInstance, HelpersNeverCount) {
  struct Case {
    std::string name;
    std::string executable;
    bool iterm2;
  } cases[] = {{"iTerm2", "", true},
               {"x", "/Applications/iTerm.app/Contents/MacOS/iTerm2", true},
               {"x", "/Library/com.googlecode.iterm2/run", true},
               {"iTerm.app (1)", "", true},
               {"iTerm2", "/Applications/iTerm.app/Contents/iTerm2 Helper (GPU)", false},
               {"iTerm", "/usr/bin/iTerm", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.executable);
    platform::ProcessRecord record;
    record.name = c.name;
    // Left unset for an empty string, so that those cases are decided by the name alone.
    if (!c.executable.empty()) record.executable = c.executable;
    EXPECT_EQ(is_iterm2_process(record), c.iterm2);
  }
}

// Checks how each kind of run ends up in the facts, outcomes, count and failure mark, from a clean
// exit to an osascript that cannot be started.
TEST(Interpret, TurnsTheRunIntoOneResult) {
  support::SystemClock clock;
  // Success follows from the exit code, so a case need only give a non-zero code to describe a
  // failing script.
  auto exited = [](std::string out, int code = 0, std::string err = "") {
    exec::Bounded run;
    run.stdout = std::move(out);
    run.stderr = std::move(err);
    run.outcome = exec::Exited{code, code == 0};
    return run;
  };
  const auto transport = core::SocketRef::with_container_label("iterm2://transport", "iTerm2");
  // Gives a pid, an application pid and a start time, so reading these sessions needs nothing from
  // the empty process table.
  const auto session = [](const std::string& guid, const std::string& window,
                          const std::string& tab) {
    return ok_record(
        {guid, "", "s", window, tab, "w", "/", "sh", "7", "900", "1700000000", "", "3"});
  };
  struct Case {
    const char* why;
    exec::Bounded run;
    std::size_t facts;
    std::vector<SocketOutcome> outcomes;
    std::uint64_t count;
    std::optional<core::ScanFailure> failure;
  };
  exec::Bounded timed_out;
  timed_out.outcome = exec::TimedOut{};
  exec::Bounded missing;
  missing.outcome = exec::SpawnFailed{std::errc::no_such_file_or_directory};
  // Differs from the missing executable only in its error code and stderr, yet must count as a
  // failed transport with a count of 1 and no failure mark.
  exec::Bounded refused;
  refused.outcome = exec::SpawnFailed{std::errc::permission_denied};
  refused.stderr = "failed to spawn osascript: Permission denied";
  const SocketOutcome w0t1{core::SocketRef::with_container_label("iterm2://w0t1", "w0t1"),
                           SocketResultKind::Listed, "", false};
  const SocketOutcome w1t2{core::SocketRef::with_container_label("iterm2://w1t2", "w1t2"),
                           SocketResultKind::Listed, "", false};
  // In the mixed case "junk" is the second non-empty record, hence "truncated-1", and without a
  // separator it counts as 1 field. The outcomes are compared in order, so Listed and Failed
  // entries must follow the order of the records.
  Case cases[] = {
      {"iTerm2 not running prints nothing", exited("\n"), 0, {}, 1, std::nullopt},
      {"no output at all", exited(""), 0, {}, 1, std::nullopt},
      // Split panes share their tab's outcome.
      {"two panes of one tab, one of another",
       exited(RS + session("A", "0", "1") + RS + session("B", "0", "1") + RS +
              session("C", "1", "2") + "\r\n"),
       3,
       {w0t1, w1t2},
       1,
       std::nullopt},
      {"a bad record beside good ones",
       exited(RS + session("A", "0", "1") + RS + "junk\n"),
       1,
       {w0t1,
        SocketOutcome{
            core::SocketRef::with_container_label("iterm2://failed/truncated-1", "truncated-1"),
            SocketResultKind::Failed, "truncated or malformed RS record (1 fields)", false}},
       1,
       std::nullopt},
      {"timed out",
       std::move(timed_out),
       0,
       {SocketOutcome{transport, SocketResultKind::TimedOut, "", false}},
       1,
       std::nullopt},
      {"osascript missing", std::move(missing), 0, {}, 0, core::ScanFailure::ExecutableMissing},
      {"osascript failing",
       exited("", 1, "execution error: boom (-1728)\n"),
       0,
       {SocketOutcome{transport, SocketResultKind::Failed, "exit 1: execution error: boom (-1728)",
                      false}},
       1,
       std::nullopt},
      {"osascript that cannot start",
       std::move(refused),
       0,
       {SocketOutcome{transport, SocketResultKind::Failed,
                      "failed to spawn osascript: Permission denied", false}},
       1,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Rig rig;
    core::ScanResult result = interpret(c.run, 44, clock, rig.processes);
    // The get throws unless the result holds a session list, so each case, even the missing
    // executable, must leave one there, if only an empty one.
    EXPECT_EQ(std::get<std::vector<core::SessionFact>>(result.sessions).size(), c.facts);
    EXPECT_EQ(result.outcomes, c.outcomes);
    EXPECT_EQ(result.socket_count, c.count);
    EXPECT_EQ(result.failure, c.failure);
    // The epoch given to interpret must come back unchanged, whatever the run's outcome.
    EXPECT_EQ(result.epoch, 44u);
    EXPECT_EQ(result.transport, core::Transport::Iterm2);
    EXPECT_FALSE(result.tmux_clients);
  }
}

}  // namespace
}  // namespace tarnwick::transports::iterm2
