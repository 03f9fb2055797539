/*
 * Exercises plan_scan and record_answer as a pair: each test plans a scan over files in a
 * temporary folder, hands back a made-up answer, and checks what later plans do with the same
 * socket. The suppression cache and the drain gate live in the fixture, so their state carries
 * from one plan to the next within a test and starts anew for the next test. No tmux server is
 * run.
 */
#include "src/transports/tmux/plan_scan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "src/transports/tmux/socket_file.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::transports::tmux {
namespace {

using core::SocketOutcome;
using core::SocketResultKind;
using support::TestFolder;

class PlanScan : public ::testing::Test {
 protected:
  // A searched socket gets its file on first use, and a second call for the same name keeps the
  // file that is there. A configured path is left as it is, so a test can name a missing or a
  // plain file.
  DiscoveredSocket socket_at(const std::string& name,
                             SocketOrigin origin = SocketOrigin::SearchedDirectory) {
    std::string path = folder_ / name;
    if (origin == SocketOrigin::SearchedDirectory && !std::filesystem::exists(path)) {
      EXPECT_TRUE(make_socket_file(path));
    }
    return {core::SocketRef::from_path(path), origin};
  }

  // A new socket file in place of the old one; made before the old one goes, so it
  // cannot reuse its inode.
  static void recreate(const std::string& path) {
    // A failed assertion returns from this helper only; the test that called it goes on.
    ASSERT_TRUE(make_socket_file(path + ".new"));
    std::filesystem::rename(path + ".new", path);
  }

  ScanPlan plan(const std::vector<DiscoveredSocket>& discovered,
                const ReadMetadata& read = lstat_metadata()) {
    return plan_scan(discovered, suppression_, gate_, read);
  }

  // The kinds of one scan: "planned" for a planned socket, else the early outcome.
  std::string one_scan(const DiscoveredSocket& socket,
                       const ReadMetadata& read = lstat_metadata()) {
    // This is a full plan with its effects on suppression_ and gate_, not a mere query: each call
    // uses up one scan of a running countdown.
    ScanPlan result = plan({socket}, read);
    if (!result.planned.empty()) return "planned";
    // A socket that was neither planned nor reported makes at() throw, which fails the test
    // instead of reading past the end.
    const SocketOutcome& outcome = result.early.at(0);
    switch (outcome.result) {
      case SocketResultKind::Skipped:
        return outcome.last_refused_for_permission ? "suppressed-permission" : "suppressed-dead";
      case SocketResultKind::PermissionDenied:
        return "permission-denied";
      case SocketResultKind::TimedOut:
        return "timed-out";
      case SocketResultKind::Failed:
        return "failed: " + outcome.detail;
      default:
        return "other";
    }
  }

  TestFolder folder_;
  SuppressionCache suppression_;
  DrainGate gate_;
};

TEST_F(PlanScan, DeadSocketIsSkippedForFiveScansThenAskedAgain) {
  auto dead = socket_at("dead");
  ScanPlan first = plan({dead});
  ASSERT_EQ(first.planned.size(), 1u);
  record_answer(first.planned[0], {}, SuppressionCause::ServerNotRunning, suppression_, gate_);

  // The recorded answer is good for five skips, so the sixth plan after it asks the socket again.
  for (int scan = 0; scan < 5; ++scan) EXPECT_EQ(one_scan(dead), "suppressed-dead") << scan;
  EXPECT_EQ(one_scan(dead), "planned");

  // A new server re-creates the socket before the countdown ends: asked at once.
  record_answer(plan({dead}).planned.at(0), {}, SuppressionCause::ServerNotRunning, suppression_,
                gate_);
  EXPECT_EQ(one_scan(dead), "suppressed-dead");
  // Only one of the five skips is used up by now, so being planned next comes from the new file
  // and not from the end of the countdown.
  recreate(dead.socket.path);
  EXPECT_EQ(one_scan(dead), "planned");
}

TEST_F(PlanScan, RefusedConnectionIsSkippedUntilTheFileChanges) {
  auto refused = socket_at("refused");
  record_answer(plan({refused}).planned.at(0), {}, SuppressionCause::SocketPermissionDenied,
                suppression_, gate_);
  // Eight scans go past the five a dead server gets, which shows that this cause does not run out
  // by counting.
  for (int scan = 0; scan < 8; ++scan) EXPECT_EQ(one_scan(refused), "suppressed-permission");

  recreate(refused.socket.path);
  auto again = plan({refused});
  ASSERT_EQ(again.planned.size(), 1u);
  // An answer that asks for no suppression clears the entry.
  record_answer(again.planned[0], {}, std::nullopt, suppression_, gate_);
  EXPECT_TRUE(suppression_.entries.empty());
}

TEST_F(PlanScan, PathThatMayNotBeExaminedIsSuppressedUntilItCanBe) {
  auto hidden = socket_at("hidden");
  // An injected reader gives the error without changing permissions on the folder, which would not
  // stop a test run as root.
  ReadMetadata denied = [](const std::string&) -> support::Result<struct stat, std::errc> {
    return support::unexpected(std::errc::permission_denied);
  };
  EXPECT_EQ(one_scan(hidden, denied), "permission-denied");
  EXPECT_EQ(one_scan(hidden, denied), "suppressed-permission");
  EXPECT_EQ(one_scan(hidden, denied), "suppressed-permission");
  // The real metadata is read here. That alone plans the socket and drops its entry, with no
  // record_answer in between.
  EXPECT_EQ(one_scan(hidden), "planned");
  EXPECT_TRUE(suppression_.entries.empty());
}

TEST_F(PlanScan, TimedOutSocketWaitsForItsReadersToFinish) {
  auto wedged = socket_at("wedged");
  auto planned = plan({wedged}).planned.at(0);
  // While the writer has sent nothing, the parked reader keeps the socket from being planned.
  // After the send, the next plan finds the reader finished, lets the socket through and empties
  // the gate.
  auto [writer, reader] = support::OneShot<std::string>::make();
  exec::AbandonedReaders readers;
  readers.push_back(std::move(reader));
  record_answer(planned, std::move(readers), std::nullopt, suppression_, gate_);

  EXPECT_EQ(one_scan(wedged), "timed-out");
  EXPECT_EQ(one_scan(wedged), "timed-out");
  writer.send("late bytes");
  EXPECT_EQ(one_scan(wedged), "planned");
  EXPECT_TRUE(gate_.empty());
}

TEST_F(PlanScan, FilesThatAreNotSocketsAreReportedOnlyWhenConfigured) {
  folder_.write("plain");
  auto configured_file = socket_at("plain", SocketOrigin::ConfiguredPath);
  auto configured_missing = socket_at("missing", SocketOrigin::ConfiguredPath);
  DiscoveredSocket searched_file{core::SocketRef::from_path(folder_ / "plain"),
                                 SocketOrigin::SearchedDirectory};
  DiscoveredSocket searched_missing{core::SocketRef::from_path(folder_ / "gone"),
                                    SocketOrigin::SearchedDirectory};

  // The two searched places appear in neither list, and the configured ones keep discovery order
  // although a searched one stands between them.
  ScanPlan result = plan({configured_missing, searched_file, configured_file, searched_missing});
  EXPECT_TRUE(result.planned.empty());
  EXPECT_THAT(result.early, ::testing::ElementsAre(
                                SocketOutcome{configured_missing.socket, SocketResultKind::Failed,
                                              "no such file or directory", false},
                                SocketOutcome{configured_file.socket, SocketResultKind::Failed,
                                              "not a socket", false}));
}

TEST_F(PlanScan, SocketsNoLongerDiscoveredLoseTheirEntries) {
  auto dead = socket_at("dead");
  auto wedged = socket_at("wedged");
  auto planned = plan({dead, wedged}).planned;
  ASSERT_EQ(planned.size(), 2u);
  record_answer(planned[0], {}, SuppressionCause::ServerNotRunning, suppression_, gate_);
  auto [writer, reader] = support::OneShot<std::string>::make();
  exec::AbandonedReaders readers;
  readers.push_back(std::move(reader));
  record_answer(planned[1], std::move(readers), std::nullopt, suppression_, gate_);

  // Discovering nothing forgets both sockets, the parked reader included, though its writer never
  // sent. When the two turn up again they are planned at once.
  plan({});
  EXPECT_TRUE(suppression_.entries.empty());
  EXPECT_TRUE(gate_.empty());
  EXPECT_EQ(plan({dead, wedged}).planned.size(), 2u);
}

}  // namespace
}  // namespace tarnwick::transports::tmux
