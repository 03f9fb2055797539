// The tmux scan lane against a fake tmux: planning, folding and reporting.
#include "src/transports/tmux/scan_lane.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "src/agents/observer_test_rig.hpp"
#include "src/transports/tmux/agent_observation_pass.hpp"
#include "src/transports/tmux/client_listing.hpp"
#include "src/transports/tmux/pane_listing.hpp"
#include "src/transports/tmux/socket_file.hpp"
#include "src/transports/tmux/socket_query.hpp"
#include "src/transports/tmux/user_socket_folder.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::transports::tmux {
namespace {

using support::TestFolder;
using namespace std::chrono_literals;
using core::SocketOutcome;
using core::SocketResultKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A run that ended by itself: no abandoned readers, 1 ms long, and the success flag derived from
// the code, so exited(0) succeeded and exited(1, "", "text") failed with that text on stderr.
exec::Bounded exited(int code, std::string out = "", std::string err = "") {
  return exec::Bounded{std::move(out), std::move(err), {}, 1ms, exec::Exited{code, code == 0}};
}

// A reply with one client on /dev/pts/N and one pane per id.
std::string reply(int tty, const std::vector<std::string>& panes) {
  // The number serves both the client's name and its terminal: reply(2, {"%3"}) starts with client
  // c2 on /dev/pts/2. Pane rows carry version 3.3a and the fixed terminal /dev/pts/9 whatever the
  // number, and an empty list leaves just the client line.
  std::string out = fmt::format("client|5|c{}|10|/dev/pts/{}|$0|main\n", tty, tty);
  for (const auto& id : panes)
    out += "pane|3.3a|" + id + "|1|/dev/pts/9|cat|/|$0|main|@0|w|0|7|8\n";
  return out;
}

// Answers each socket with the function set for its file name; counts the calls.
class FakeTmux {
 public:
  using Answer = std::function<exec::Bounded()>;

  // Replaces an earlier answer, so a test can change what a server says between two scans. The
  // call count is kept.
  void set(const std::string& name, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[name] = std::move(answer);
  }
  int calls(const std::string& name) {
    std::lock_guard lock(mutex_);
    // operator[] yields 0 for a name that was not asked, so a test can check that a socket was
    // left alone.
    return calls_[name];
  }
  exec::CommandRunner runner() {
    // The runner keeps a bare pointer to this object, which therefore has to outlive every lane
    // that holds the runner.
    return [this](const std::string&, const std::vector<std::string>& args,
                  std::optional<std::string_view>, std::chrono::nanoseconds) {
      // The fourth argument is the socket path, as it follows "-f /dev/null -S"; its label picks
      // the answer.
      std::string name = core::SocketRef::from_path(args.at(3)).label;
      Answer answer;
      {
        // The lock covers the count and the copy of the answer, not the answer itself. Answers
        // that wait for one another, as in the plan order test, would block each other if they ran
        // under it.
        std::lock_guard lock(mutex_);
        ++calls_[name];
        // A socket without a set answer throws here, just like the "broken" answer of
        // LostQueryIsReportedAsFailed, so a forgotten set() shows up as a scan task that did not
        // complete.
        answer = answers_.at(name);
      }
      return answer();
    };
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> calls_;
};

// One lane over two private socket folders, a fake tmux and a clock that stands still. The lane is
// built from the other members and its runner points into fake_, so lane_ has to stay the last
// member: it is then constructed last and destroyed first.
class ScanLaneTest : public ::testing::Test {
 protected:
  ScanLaneTest()
      : clock_(std::make_shared<support::FakeClock>(support::WallInstant(1'700'000'000s), 0s)),
        directory_(std::make_shared<SocketDirectory>()),
        lane_(
            clock_, directory_,
            AdapterEnv{FixedEnvironment{folder_ / "root", folder_ / "tmpdir", ::geteuid()}, "tmux"},
            fake_.runner(), agents::AgentObserver::from_config(observed_.config())) {}

  // A socket file in the searched folder; `in_tmpdir` puts it in the folder searched first.
  std::string socket(const std::string& name, bool in_tmpdir = false) {
    std::string path =
        (make_user_socket_folder(folder_ / (in_tmpdir ? "tmpdir" : "root")) / name).string();
    // Just the file is made, with no server behind it; whatever the scan learns about the socket
    // comes from the answer set in fake_.
    EXPECT_TRUE(make_socket_file(path));
    return path;
  }

  core::ScanResult scan(core::ScanRequest request = {}) {
    // Overrides whatever budget the caller put in. The request is a copy, so a test can scan with
    // the same one again.
    request.unit_budget = 800ms;
    return lane_.scan_once(request);
  }

  static std::vector<SocketResultKind> kinds(const core::ScanResult& result) {
    std::vector<SocketResultKind> kinds;
    for (const auto& outcome : result.outcomes) kinds.push_back(outcome.result);
    return kinds;
  }

  TestFolder folder_;
  FakeTmux fake_;
  // Its ps lists no process, so no pane has an agent.
  agents::ObserverRig observed_;
  std::shared_ptr<support::FakeClock> clock_;
  std::shared_ptr<SocketDirectory> directory_;
  TmuxScanLane lane_;
};

TEST(ClassifyFailedExit, FirstTellingLineDecides) {
  struct Case {
    const char* stderr_text;
    std::optional<FailedExit> expected;
  };
  // The second case shows that leading blanks, letter case and a trailing carriage return do not
  // matter. It also differs from the third: both mean no server, but a missing file gives no cause
  // for suppression, while a server that is not running does.
  const Case cases[] = {
      {"error connecting to /tmp/tmux-0/x (Permission denied)\n",
       FailedExit{SocketResultKind::PermissionDenied, SuppressionCause::SocketPermissionDenied}},
      {"  ERROR CONNECTING TO /tmp/x (No such file or directory)\r\n",
       FailedExit{SocketResultKind::NoServer, std::nullopt}},
      {"no server running on /tmp/tmux-0/default\n",
       FailedExit{SocketResultKind::NoServer, SuppressionCause::ServerNotRunning}},
      // The non-socket line stops the search even before a later telling line.
      {"error connecting to /tmp/x (Socket operation on non-socket)\nno server running on /x\n",
       std::nullopt},
      // Short lines are passed over; an unknown line does not stop the search.
      {"no server running\nsomething else went wrong here\nno server running on /s\n",
       FailedExit{SocketResultKind::NoServer, SuppressionCause::ServerNotRunning}},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_failed_exit(c.stderr_text), c.expected) << c.stderr_text;
}

TEST(QuerySocket, MapsEachRunOutcome) {
  PlannedSocket socket{{}, core::SocketRef::from_path("/s/main"), SocketOrigin::SearchedDirectory};
  // Runs one query against a runner that returns the given outcome. The runner moves that outcome
  // out, so it can serve a single call; each query gets a runner of its own.
  auto query = [&](exec::Bounded bounded) {
    exec::CommandRunner runner = [&](const std::string&, const std::vector<std::string>& args,
                                     std::optional<std::string_view>,
                                     std::chrono::nanoseconds timeout) {
      // Checked for every outcome below: the arguments are those of query_arguments, and the
      // socket's budget arrives unchanged as the timeout of the call.
      EXPECT_EQ(args, query_arguments("/s/main"));
      EXPECT_EQ(timeout, 800ms);
      return std::move(bounded);
    };
    return query_socket(runner, "tmux", 800ms, socket);
  };

  SocketQuery listed = query(exited(0, reply(1, {"%1", "%2"})));
  EXPECT_EQ(listed.kind, SocketResultKind::Listed);
  EXPECT_EQ(listed.facts.size(), 2u);
  ASSERT_TRUE(listed.clients.has_value());
  EXPECT_EQ(listed.clients->size(), 1u);

  // A reply whose pane rows cannot all be read lists the rows that can and says so, with
  // the version the rows gave.
  SocketQuery unreadable = query(
      exited(0, reply(1, {"%1"}) + "pane|3.9|%2|1|/dev/pts/9|cat|/x\\q|$0|main|@0|w|0|7|8\n"));
  // The second row's folder holds \q, which makes the row unreadable. The good row is still kept
  // as the one fact, the client list survives, and the detail is 3.3a from the first row, not 3.9
  // from the bad one.
  EXPECT_EQ(unreadable.kind, SocketResultKind::Unreadable);
  EXPECT_EQ(unreadable.detail, "3.3a");
  EXPECT_EQ(unreadable.facts.size(), 1u);
  EXPECT_TRUE(unreadable.clients.has_value());

  EXPECT_EQ(query(exec::Bounded{"", "", {}, 800ms, exec::TimedOut{}}).kind,
            SocketResultKind::TimedOut);

  // Only this error marks the program itself as missing, which is a matter for the whole scan
  // rather than for one socket. The stderr text becomes the detail.
  SocketQuery missing = query(exec::Bounded{
      "", "no such file", {}, 0ms, exec::SpawnFailed{std::errc::no_such_file_or_directory}});
  EXPECT_TRUE(missing.executable_missing);
  EXPECT_EQ(missing.kind, SocketResultKind::Failed);
  EXPECT_EQ(missing.detail, "no such file");

  // A program that exists but may not be run is an ordinary failure of the socket. With stderr
  // empty, a fixed sentence stands in, so that the detail is not blank.
  SocketQuery denied =
      query(exec::Bounded{"", "", {}, 0ms, exec::SpawnFailed{std::errc::permission_denied}});
  EXPECT_FALSE(denied.executable_missing);
  EXPECT_EQ(denied.detail, "tmux failed without saying why");

  // For a failed exit stdout is disregarded and the blank first line of stderr is passed over, so
  // the detail is "exit 1: " and the first line with text.
  SocketQuery failed = query(exited(1, "ignored\x1e", "  \nserver exited unexpectedly\n"));
  EXPECT_EQ(failed.kind, SocketResultKind::Failed);
  EXPECT_EQ(failed.detail, "exit 1: server exited unexpectedly");
  EXPECT_TRUE(failed.facts.empty());
  // No value means that the clients are unknown, unlike an empty list, which says that the server
  // has none.
  EXPECT_FALSE(failed.clients.has_value());
}

TEST_F(ScanLaneTest, ResultsStayInPlanOrderWhateverOrderTheCallsFinish) {
  std::string first = socket("first", true);  // TMUX_TMPDIR's folder is searched first
  std::string second = socket("second");
  // The first call finishes only once the second has started: the calls run at once,
  // and the second finishes first.
  auto [started_reply, started] = support::OneShot<bool>::make();
  // A std::function must be copyable, and the two ends of the one-shot are handed over by move, so
  // each answer holds its end through a shared pointer.
  auto started_answer = std::make_shared<support::OneShot<bool>::Receiver>(std::move(started));
  auto started_sender = std::make_shared<support::OneShot<bool>::Sender>(std::move(started_reply));
  fake_.set("first", [started_answer] {
    // The wait is bounded: if the lane asked one socket after the other, "first" would give up
    // after 5 s and answer with a failure instead of hanging the test.
    bool overlapped = started_answer->wait_until(std::chrono::steady_clock::now() + 5s).status ==
                      support::OneShot<bool>::Status::Answered;
    return overlapped ? exited(0, reply(1, {"%1", "%2"})) : exited(1, "", "calls did not overlap");
  });
  fake_.set("second", [started_sender] {
    started_sender->send(true);
    return exited(0, reply(2, {"%3"}));
  });

  core::ScanRequest request;
  request.epoch = 9;
  core::ScanResult result = scan(request);
  // Has to come before into_sessions consumes the result. If the calls did not overlap, the detail
  // printed here is "calls did not overlap".
  ASSERT_EQ(result.outcomes.at(0).detail, "");

  auto facts = std::move(result).into_sessions();
  std::vector<std::string> ids;
  for (const auto& fact : facts) ids.push_back(fact.id);
  // "second" answered first, yet its pane %3 comes last: the facts follow the plan, not the order
  // of arrival.
  EXPECT_THAT(ids, ElementsAre("%1", "%2", "%3"));
  EXPECT_EQ(facts[0].agent, core::AgentFact{});  // no process of any pane is listed

  // The one-shot was used up by the first scan, so "first" now gets an answer that waits for
  // nothing.
  fake_.set("first", [] { return exited(0, reply(1, {"%1", "%2"})); });
  result = scan(request);
  EXPECT_EQ(result.epoch, 9u);
  EXPECT_EQ(result.transport, core::Transport::Tmux);
  EXPECT_EQ(result.socket_count, 2u);
  EXPECT_EQ(result.failure, std::nullopt);
  // The equality can be exact because nothing moves the fake clock.
  EXPECT_EQ(result.observed_at, clock_->now());
  ASSERT_EQ(result.outcomes.size(), 2u);
  EXPECT_EQ(result.outcomes[0], (SocketOutcome{core::SocketRef::from_path(first),
                                               SocketResultKind::Listed, "", false}));
  EXPECT_EQ(result.outcomes[1].socket.path, second);
  ASSERT_TRUE(result.tmux_clients.has_value());
  // Clients are looked up by socket path. The terminals /dev/pts/1 and /dev/pts/2 come from the
  // numbers given to reply(), so swapped lists would be noticed.
  EXPECT_EQ(result.tmux_clients->clients_on(first)->at(0).tty, "/dev/pts/1");
  EXPECT_EQ(result.tmux_clients->clients_on(second)->at(0).tty, "/dev/pts/2");
}

// Many servers are asked a few at a time, so that none misses its budget for want of a
// CPU: never more calls at once than the bound, and still more than one.
TEST_F(ScanLaneTest, ManyServersAreAskedAFewAtATime) {
  constexpr int kServers = 40;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  for (int i = 0; i < kServers; ++i) {
    const std::string name = fmt::format("s{:02}", i);
    socket(name);
    fake_.set(name, [&running, &most, i] {
      const int now = ++running;
      // Raises `most` to `now` without a lock. A failed exchange reloads `seen`: with now at 3 and
      // seen at 2, another thread storing 4 makes seen 4 and ends the loop, so a higher peak is
      // not overwritten.
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // Keeps each call open long enough for others to join it; with instant answers the peak
      // could stay at 1 and the last check would fail.
      std::this_thread::sleep_for(20ms);
      --running;
      return exited(0, reply(i, {fmt::format("%{}", i)}));
    });
  }
  core::ScanResult result = scan();
  EXPECT_EQ(result.socket_count, static_cast<std::size_t>(kServers));
  EXPECT_EQ(kinds(result), std::vector<SocketResultKind>(kServers, SocketResultKind::Listed));
  EXPECT_EQ(std::move(result).into_sessions().size(), static_cast<std::size_t>(kServers));
  EXPECT_LE(most.load(), static_cast<int>(kQueriesInFlight));
  EXPECT_GT(most.load(), 1);
}

// A folder tmux itself would not use is passed over: said once in the diagnostic log
// while it lasts, and, when it is the folder tmux uses by default, a failure of the scan
// at every scan (a health entry). No socket in it is asked.
TEST_F(ScanLaneTest, AFolderTmuxWouldNotUseIsPassedOverSaidOnceAndStandsWhileItLasts) {
  std::string squat = socket("squat");
  const std::string folder = std::filesystem::path(squat).parent_path().string();
  // The server would answer if it were asked, so an empty result below is due to the folder and
  // not to a silent server.
  fake_.set("squat", [] { return exited(0, reply(1, {"%0"})); });
  const std::string line = "tarnwick: the tmux socket folder " + folder +
                           " is open to other accounts; Tarnwick passes it over, as tmux itself "
                           "does\n";
  // The outcome names the folder in place of a socket, since no socket in it is planned.
  const SocketOutcome standing{core::SocketRef::from_path(folder), SocketResultKind::Failed,
                               "that folder is open to other accounts, so neither tmux nor "
                               "Tarnwick uses it",
                               false};
  // 0755 lets other accounts list and enter the folder, which is enough for it to be refused even
  // though they cannot write to it.
  std::filesystem::permissions(folder, std::filesystem::perms(0755));

  // No folder under TMUX_TMPDIR: the root's folder is the one tmux uses.
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStderr();
    // Both scans use the same lane: the failure is in each result, while the log line appears at
    // the first scan only.
    core::ScanResult result = scan();
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(result.outcomes, ElementsAre(standing));
    EXPECT_EQ(result.socket_count, 0u);
    EXPECT_TRUE(std::move(result).into_sessions().empty());
    EXPECT_EQ(said, i == 0 ? line : "");
  }
  EXPECT_EQ(fake_.calls("squat"), 0);

  // Made private, its socket is asked like any other.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  // Besides listing the socket, this scan ends the folder's passed-over state, which is why the
  // line can be said again further down. It also makes the one call that the last check counts.
  EXPECT_THAT(kinds(scan()), ElementsAre(SocketResultKind::Listed));

  // With a folder under TMUX_TMPDIR, that one is tmux's: the root's is only said.
  std::string own = socket("own", true);
  fake_.set("own", [] { return exited(0, reply(2, {"%1"})); });
  // 0701 gives others nothing but passage through the folder, and that too is enough to have it
  // passed over.
  std::filesystem::permissions(folder, std::filesystem::perms(0701));
  ::testing::internal::CaptureStderr();
  core::ScanResult result = scan();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(folder));
  // The root's folder adds no failure now, because the folder under TMUX_TMPDIR is the one in use.
  ASSERT_EQ(result.outcomes.size(), 1u);
  EXPECT_EQ(result.outcomes[0].socket.path, own);
  EXPECT_EQ(fake_.calls("squat"), 1);
}

TEST_F(ScanLaneTest, UnreadableRowsAreSaidWhenTheyBeginAndWhenTheyChange) {
  const std::string path = socket("odd");
  const std::string bad_row = "pane|3.9|%2|1|/dev/pts/9|cat|/x\\q|$0|main|@0|w|0|7|8\n";
  // A release that printed each separator as an escape: no line is a row.
  const std::string escaped_rows =
      "client\\1745\\174c1\\17410\\174/dev/pts/1\\174$0\\174main\n"
      "pane\\1743.9\\174%1\\1741\\174/dev/pts/9\\174cat\\174/\\174$0\\174main\\174@0\\174w\\1740"
      "\\1747\\1748\n";
  struct Step {
    std::string reply;
    SocketResultKind kind;
    std::string said;  // after "the tmux server at <path> "; empty: nothing said
  };
  const Step steps[] = {
      {reply(1, {"%1"}) + bad_row, SocketResultKind::Unreadable,
       "(tmux 3.3a) answered with a pane row that could not be read"},
      // The same again: said already.
      {reply(1, {"%1"}) + bad_row, SocketResultKind::Unreadable, ""},
      {reply(1, {"%1"}) + bad_row + bad_row, SocketResultKind::Unreadable,
       "(tmux 3.3a) answered with 2 pane rows that could not be read"},
      // Not one row among the lines: the server is not taken for one without panes.
      {escaped_rows, SocketResultKind::Unreadable,
       "(tmux 3.9) answered with a pane row that could not be read"},
      {escaped_rows, SocketResultKind::Unreadable, ""},
      {reply(1, {"%1"}), SocketResultKind::Listed, ""},
      // Unreadable once more after it was read: it began again.
      {reply(1, {"%1"}) + bad_row, SocketResultKind::Unreadable,
       "(tmux 3.3a) answered with a pane row that could not be read"},
  };
  // The steps share one lane and build on what it said before, so their order matters: a line is
  // due when the count or the version differs from the last one said, or after a readable answer
  // in between.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.reply);
    fake_.set("odd", [&] { return exited(0, step.reply); });
    ::testing::internal::CaptureStderr();
    const core::ScanResult result = scan();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(kinds(result), ElementsAre(step.kind));
    // Compares all of stderr, so an extra line fails the step just as a missing one does.
    EXPECT_EQ(said, step.said.empty()
                        ? ""
                        : "tarnwick: the tmux server at " + path + " " + step.said + "\n");
  }
}

TEST_F(ScanLaneTest, RefusedSocketIsSuppressedButStillResolves) {
  socket("locked");
  fake_.set("locked", [] {
    return exited(1, "", "error connecting to /tmp/tmux-501/locked (Permission denied)\n");
  });
  EXPECT_THAT(kinds(scan()), ElementsAre(SocketResultKind::PermissionDenied));
  // The refusal is remembered: these scans report the socket as skipped and leave it out of
  // socket_count, which covers just the sockets asked. The flag keeps the reason visible while it
  // is skipped.
  for (int i = 0; i < 3; ++i) {
    core::ScanResult later = scan();
    ASSERT_EQ(later.outcomes.size(), 1u);
    EXPECT_EQ(later.outcomes[0].result, SocketResultKind::Skipped);
    EXPECT_TRUE(later.outcomes[0].last_refused_for_permission);
    EXPECT_EQ(later.socket_count, 0u);
  }
  EXPECT_EQ(fake_.calls("locked"), 1);
  // The directory still knows the skipped socket, so a pane key that names it can be resolved.
  EXPECT_TRUE(directory_->resolve("tmux:locked:%1").has_value());
}

TEST_F(ScanLaneTest, HungServerIsNotAskedAgainUntilItsReadersFinish) {
  socket("hung");
  auto [writer, reader] = support::OneShot<std::string>::make();
  // The optional lets the first call give its reader away and later calls find none; the shared
  // pointer keeps the answer copyable.
  auto parked =
      std::make_shared<std::optional<support::OneShot<std::string>::Receiver>>(std::move(reader));
  fake_.set("hung", [parked] {
    exec::Bounded bounded{"", "", {}, 800ms, exec::TimedOut{}};
    if (*parked) {
      // Stands for a reader of the timed-out call's output that is still running. While it is
      // unfinished, the lane does not start another call to this server.
      bounded.abandoned.push_back(std::move(**parked));
      parked->reset();
    }
    return bounded;
  });
  EXPECT_THAT(kinds(scan()), ElementsAre(SocketResultKind::TimedOut));
  // This result comes without a call: the reader is still open, so the lane repeats the time-out,
  // and the count below stays at 1.
  EXPECT_THAT(kinds(scan()), ElementsAre(SocketResultKind::TimedOut));
  EXPECT_EQ(fake_.calls("hung"), 1);
  // Finishes the reader. The next scan asks again, and that call times out afresh without leaving
  // a reader behind.
  writer.send("late");
  EXPECT_THAT(kinds(scan()), ElementsAre(SocketResultKind::TimedOut));
  EXPECT_EQ(fake_.calls("hung"), 2);
}

TEST_F(ScanLaneTest, EntriesThatAreNotAbsoluteAreReportedAfterPlanning) {
  socket("dead");
  fake_.set("dead", [] { return exited(1, "", "no server running on /x/dead\n"); });
  scan();  // the dead socket is now suppressed
  core::ScanRequest request;
  // One entry is relative, the other absolute but without a file. Neither reaches the fake tmux,
  // which has no answer for them.
  request.socket_paths = {"work", folder_ / "missing"};
  request.excluded_socket_paths = {"sock"};
  core::ScanResult result = scan(request);
  std::vector<std::string> details;
  for (const auto& outcome : result.outcomes) details.push_back(outcome.detail);
  // The order is the point: first the planned sockets, with the suppressed "dead" and then the
  // missing path, after them the relative entries, the configured one before the excluded one.
  EXPECT_THAT(kinds(result), ElementsAre(SocketResultKind::Skipped, SocketResultKind::Failed,
                                         SocketResultKind::Failed, SocketResultKind::Failed));
  EXPECT_THAT(details, ElementsAre("", "no such file or directory", "not an absolute path",
                                   "not an absolute path"));
  EXPECT_EQ(result.outcomes[2].socket, core::SocketRef::from_path("work"));
  EXPECT_EQ(result.outcomes[3].socket, core::SocketRef::from_path("sock"));
}

TEST_F(ScanLaneTest, LostQueryIsReportedAsFailed) {
  socket("broken");
  // Lies in the folder searched first, so it takes outcome 0 and "broken" outcome 1.
  socket("fine", true);
  // The exception leaves the runner in the middle of a query. The lane has to turn it into that
  // socket's outcome and keep what the other socket answered.
  fake_.set("broken", []() -> exec::Bounded { throw std::runtime_error("boom"); });
  fake_.set("fine", [] { return exited(0, reply(1, {"%1"})); });
  ::testing::internal::CaptureStderr();
  core::ScanResult result = scan();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("tarnwick: a tmux socket scan did not complete: boom\n"));
  ASSERT_EQ(result.outcomes.size(), 2u);
  EXPECT_EQ(result.outcomes[0].result, SocketResultKind::Listed);
  EXPECT_EQ(result.outcomes[1].detail, "the scan task did not complete");
  EXPECT_EQ(std::move(result).into_sessions().size(), 1u);
}

TEST(AgentObservationPass, MismatchedVerdictsLeaveTheFactsUnchanged) {
  std::vector<core::SessionFact> facts(2);
  facts[0].id = "%1";
  core::AgentFact busy{false, core::AgentKind::ClaudeCode, core::AgentStatus::Busy, 5};
  ::testing::internal::CaptureStderr();
  // One verdict for two facts cannot be matched to panes, so none is written, not even to the
  // first fact. With two verdicts each fact takes the one at its own index.
  EXPECT_FALSE(write_back_verdicts(facts, {busy}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: the agent observation pass returned a mismatched verdict count\n");
  EXPECT_EQ(facts[0].agent, core::AgentFact{});
  EXPECT_TRUE(write_back_verdicts(facts, {busy, busy}));
  EXPECT_EQ(facts[1].agent, busy);
}

TEST(AgentObservationPass, TargetsNameEachPaneBySocketLabelAndSession) {
  core::SessionFact fact;
  fact.id = "%4";
  fact.socket = {"/tmp/tmux-0/default", "default"};
  fact.title = "work";
  fact.window_id = "@2";
  fact.cwd = "/src";
  fact.pid = 77;
  fact.pane_dead = true;
  auto targets = observation_targets({fact});
  ASSERT_EQ(targets.size(), 1u);
  // The key joins the socket's label and the pane id, while the label below joins title, window id
  // and pane id: "work", "@2" and "%4" give "work:@2.%4".
  EXPECT_EQ(targets[0].key, "default:%4");
  EXPECT_EQ(targets[0].socket, "/tmp/tmux-0/default");
  EXPECT_EQ(targets[0].pane, "%4");
  EXPECT_EQ(targets[0].label, "work:@2.%4");
  EXPECT_EQ(targets[0].pid, 77u);
  EXPECT_TRUE(targets[0].dead);
}

TEST_F(ScanLaneTest, LaneAnswersTmuxRequestsUntilTheCoreIsGone) {
  auto queue = std::make_shared<support::BoundedQueue<core::ScanRequest>>(8);
  core::ScanRequest ghostty;
  ghostty.transport = core::Transport::Ghostty;
  core::ScanRequest first;
  first.token = 11;
  first.revision = 3;
  core::ScanRequest second;
  second.token = 12;
  queue->try_send(ghostty);
  queue->try_send(first);
  queue->try_send(second);
  // A fourth request that must stay unanswered: the report for token 12 ends the loop before it is
  // reached.
  queue->try_send(first);

  std::vector<std::uint64_t> tokens;
  ScanReporter report = [&](std::uint64_t token, std::uint64_t revision, core::ScanResult) {
    tokens.push_back(token);
    if (token == 11) {
      EXPECT_EQ(revision, 3u);
    }
    // False is how the reporter says that the core's queue is closed.
    return token != 12;  // the core's queue closes after the second report
  };
  ::testing::internal::CaptureStderr();
  // Runs on the test's own thread and returns because of that false. The fixture's folders hold no
  // sockets here, so no tmux call is made.
  run_adapter(router::LaneReceiver<core::ScanRequest>(queue), report, std::move(lane_));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: the tmux adapter was handed a Ghostty scan request and did not answer it\n");
  EXPECT_THAT(tokens, ElementsAre(11, 12));
  // The lane is gone, and its queue with it.
  EXPECT_EQ(queue->try_send(first), support::TrySend::Closed);
}

}  // namespace
}  // namespace tarnwick::transports::tmux
