/*
 * Checks the path from an adapter's report to the row and its JSON text, for connection checks,
 * pane scans and staging health. Most expectations compare compact JSON as a whole, so they fix
 * the key order and the nulls as well as the values. The row tests also cover what must survive an
 * update: a row's place in the list, and the health fields that a given sweep does not touch.
 */
#include "core/model/remote_hosts/remote_host_rows.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using support::to_compact_json;

// Takes the report by value and moves it, because into_state can only be called on an rvalue.
std::string check_json(RemoteCheckOutcome outcome, std::string_view alias = "h") {
  return to_compact_json(std::move(outcome).into_state(alias).to_json());
}

// The time is a fixed text that must come out unchanged, offset and milliseconds included.
std::string scan_json(const RemoteScanOutcome& outcome, std::string_view alias = "h") {
  return to_compact_json(outcome.state(alias, "2026-01-02T03:04:05.006+01:00").to_json());
}

TEST(RemoteHostCheck, OutcomesBecomeTheStatesShown) {
  struct Case {
    Multiplex multiplex;
    const char* json;
  };
  // The two cases differ only in the sharing mode, so the note can come from nothing else.
  const Case cases[] = {
      {Multiplex::Unavailable,
       R"({"state":"connected","hostname":"box.example","user":"me","port":"22",)"
       R"("multiplex":"unavailable","note":"Connection sharing is unavailable for this account."})"},
      {Multiplex::Shared,
       R"({"state":"connected","hostname":"box.example","user":"me","port":"22",)"
       R"("multiplex":"shared","note":null})"},
  };
  for (const auto& c : cases) {
    RemoteCheckOutcome outcome{
        RemoteCheckOutcome::Connected{"box.example", "me", "22", c.multiplex}};
    // The report is built afresh in each pass, since the conversion empties its strings.
    EXPECT_EQ(check_json(std::move(outcome)), c.json);
  }

  // A failed check carries the class's texts, with the alias in the command.
  auto failed = RemoteCheckOutcome{RemoteFailureClass::ConfigInvalid}.into_state("my host");
  // Message and action are taken from copy(), so rewording them does not break the test. The
  // command is spelled out instead, because the quotes that the space in "my host" calls for are
  // what is being checked.
  auto texts = copy(RemoteFailureClass::ConfigInvalid, "my host");
  EXPECT_EQ(failed, (RemoteCheckState{RemoteFailedState{
                        RemoteFailureClass::ConfigInvalid, std::string(texts.message),
                        std::string(texts.user_action), "ssh -G 'my host'"}}));
  EXPECT_EQ(failed.to_json()["command"], "ssh -G 'my host'");
  // The command of this class does not contain the alias at all.
  EXPECT_EQ(RemoteCheckOutcome{RemoteFailureClass::SshUnavailable}.into_state("h").to_json().at(
                "command"),
            "/usr/bin/ssh -V");
  // A default-built state holds the variant's first alternative, so Checking has to stay first.
  EXPECT_EQ(to_compact_json(RemoteCheckState{}.to_json()), R"({"state":"checking"})");
}

TEST(RemoteHostCheck, RowsNestTheStateAndKeepTheirPlace) {
  std::vector<RemoteHostCheck> rows;
  set_state(rows, "a", RemoteCheckState{});
  set_state(rows, "b", RemoteCheckState{});
  set_state(rows, "A", RemoteCheckState{});  // another alias: compared byte for byte
  // Of the four calls only this one meets an existing alias, so three rows remain and "a" keeps
  // index 0 with its new state.
  set_state(rows, "a", RemoteCheckOutcome{RemoteFailureClass::TimedOut}.into_state("a"));

  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].alias, "a");
  EXPECT_EQ(rows[1].alias, "b");
  EXPECT_EQ(rows[2].alias, "A");
  // The outer "state" is the row's key, the inner one is the tag of the nested object.
  EXPECT_EQ(rows[0].to_json()["state"]["state"], "failed");
  EXPECT_EQ(to_compact_json(rows[1].to_json()), R"({"alias":"b","state":{"state":"checking"}})");
}

TEST(RemoteHostCheck, TheCheckAnswerIsABareString) {
  EXPECT_EQ(to_compact_json(to_json(RemoteCheckStart::Started)), R"("started")");
  EXPECT_EQ(to_compact_json(to_json(RemoteCheckStart::AlreadyChecking)), R"("alreadyChecking")");
}

TEST(RemoteHostScan, OutcomesBecomeTheStatesShown) {
  RemoteScanOutcome::Panes two;
  // Two default facts are enough, because the state uses only their number.
  two.facts.resize(2);
  struct Case {
    RemoteScanOutcome outcome;
    const char* json;
  };
  // An empty list and an unreadable one both give a paneCount of 0; only the note tells them
  // apart.
  const Case cases[] = {
      {{RemoteScanOutcome::Panes{}},
       R"({"state":"scanned","at":"2026-01-02T03:04:05.006+01:00","paneCount":0,"note":null})"},
      {{two},
       R"({"state":"scanned","at":"2026-01-02T03:04:05.006+01:00","paneCount":2,"note":null})"},
      {{RemoteScanOutcome::PaneListUnreadable{}},
       R"({"state":"scanned","at":"2026-01-02T03:04:05.006+01:00","paneCount":0,)"
       R"("note":"tmux is installed, but Tarnwick could not read a pane list on this host."})"},
      {{RemoteScanOutcome::TmuxMissing{}},
       R"({"state":"noTmux","message":"tmux was not found on this host.",)"
       R"("userAction":"Install tmux, or make it available to non-interactive shells, then rescan."})"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_json(c.outcome), c.json);

  // A failed scan does not use the time text; its command names the alias.
  auto failed = RemoteScanOutcome{RemoteFailureClass::RemoteShellUnusable}.state("h", "then");
  // "then" was passed as the time, and the state equals one built without any time.
  EXPECT_EQ(failed,
            RemoteScanState{RemoteFailedState::of(RemoteFailureClass::RemoteShellUnusable, "h")});
  auto json = failed.to_json();
  EXPECT_EQ(json["command"], "ssh h true");
  // The keys are gathered in iteration order and compared as a list, so a changed order fails as
  // well as a missing key.
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "class", "message", "userAction", "command"}));
}

TEST(RemoteHostScan, RowsAreReplacedInPlace) {
  std::vector<RemoteHostScan> rows;
  set_scan_state(rows, "a", RemoteScanOutcome{RemoteScanOutcome::TmuxMissing{}}.state("a", "t1"));
  set_scan_state(rows, "b", RemoteScanOutcome{RemoteScanOutcome::Panes{}}.state("b", "t1"));
  // Replaces a noTmux state with a scanned one: the whole state is exchanged, so no message or
  // action is left over, and the time becomes "t2".
  set_scan_state(rows, "a", RemoteScanOutcome{RemoteScanOutcome::Panes{}}.state("a", "t2"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(to_compact_json(rows[0].to_json()),
            R"({"alias":"a","state":{"state":"scanned","at":"t2","paneCount":0,"note":null}})");
  EXPECT_EQ(rows[1].alias, "b");
}

// A failure of the staging itself; the tests below also use failures built from a connection
// failure class.
RemoteStageFailure write_failed() {
  return RemoteStageFailure{RemoteStageFailure::Staging::WriteFailed};
}

TEST(RemoteHostHealth, AnEmptyRowIsAppendedOnceAndWritesEveryKey) {
  std::vector<RemoteHostHealth> rows;
  health_mut(rows, "a").verify = StageVerify::SizeOnly;
  // Taken after "a" was appended. The later calls find their rows and append nothing, so the
  // reference stays valid.
  RemoteHostHealth& b = health_mut(rows, "b");
  EXPECT_EQ(to_compact_json(b.to_json()),
            R"({"alias":"b","lastScanAt":null,"lastFailure":null,"usage":null,)"
            R"("lastCleanup":null,"verify":null})");
  // Compares addresses, which shows that the existing row is returned and not a copy.
  EXPECT_EQ(&health_mut(rows, "b"), &rows[1]);
  EXPECT_EQ(health_mut(rows, "a").verify, StageVerify::SizeOnly);
  EXPECT_EQ(rows.size(), 2u);
}

TEST(RemoteHostHealth, SweepsFoldIntoTheRow) {
  RemoteHostHealth row;
  row.alias = "h";
  row.verify = StageVerify::Sha256;

  // A failure first: only the cleanup result and the failure are set.
  row.fold_sweep("t1", RemoteSweepOutcome{write_failed()});
  // Nothing has been measured yet, so a failed sweep must not set a time.
  EXPECT_EQ(row.last_scan_at, std::nullopt);
  EXPECT_EQ(row.usage, std::nullopt);
  EXPECT_EQ(row.last_cleanup, RemoteCleanupResult{RemoteCleanupResult::Failed{}});
  EXPECT_EQ(row.last_failure, RemoteHealthFailure::from(write_failed()));

  // Files left: measured, the failure stays.
  row.fold_sweep("t2", RemoteSweepOutcome{RemoteSweepOutcome::Left{40, 3}});
  EXPECT_EQ(row.last_scan_at, "t2");
  EXPECT_EQ(row.usage, (RemoteStagingUsage{40, 3}));
  EXPECT_EQ(row.last_cleanup, RemoteCleanupResult{RemoteCleanupResult::Left{}});
  EXPECT_TRUE(row.last_failure.has_value());

  // Another failure keeps the measurement from before.
  row.fold_sweep("t3", RemoteSweepOutcome{RemoteStageFailure{RemoteFailureClass::TimedOut}});
  // Still "t2": the time belongs to the measurement, not to the latest attempt at "t3".
  EXPECT_EQ(row.last_scan_at, "t2");
  EXPECT_EQ(row.usage, (RemoteStagingUsage{40, 3}));
  // The newer failure has replaced the one from "t1".
  EXPECT_EQ(row.last_failure->failure_class, RemoteHealthFailureClass::TimedOut);

  // A removal clears the failure.
  row.fold_sweep("t4", RemoteSweepOutcome{RemoteSweepOutcome::Removed{2, 8, 1}});
  // The report {2, 8, 1} is count, kib, dirs. In the JSON below, 8 and 1 appear under usage, with
  // dirs written first, and 2 under lastCleanup.
  EXPECT_EQ(row.last_failure, std::nullopt);
  EXPECT_EQ(row.verify, StageVerify::Sha256);
  EXPECT_EQ(to_compact_json(row.to_json()),
            R"({"alias":"h","lastScanAt":"t4","lastFailure":null,"usage":{"dirs":1,"kib":8},)"
            R"("lastCleanup":{"result":"removed","count":2},"verify":"sha256"})");
}

TEST(RemoteHostHealth, FailureAndCleanupForms) {
  RemoteHostHealth row;
  row.alias = "h";
  row.fold_sweep("t", RemoteSweepOutcome{RemoteStageFailure{RemoteFailureClass::AuthFailed}});
  // Set by hand, since a failed sweep leaves usage empty. These are the largest 64-bit and 32-bit
  // unsigned values, and they must be printed digit for digit, without rounding or a sign.
  row.usage = RemoteStagingUsage{18446744073709551615u, 4294967295u};
  // The sentence comes from message_of, so only the class name and the surrounding shape are fixed
  // here.
  EXPECT_EQ(to_compact_json(row.to_json()),
            R"({"alias":"h","lastScanAt":null,"lastFailure":{"class":"authFailed","sentence":")" +
                std::string(message_of(RemoteFailureClass::AuthFailed)) +
                R"("},"usage":{"dirs":4294967295,"kib":18446744073709551615},)"
                R"("lastCleanup":{"result":"failed"},"verify":null})");
  EXPECT_EQ(to_compact_json(RemoteCleanupResult{RemoteCleanupResult::Left{}}.to_json()),
            R"({"result":"left"})");
}

}  // namespace
}  // namespace tarnwick::core
