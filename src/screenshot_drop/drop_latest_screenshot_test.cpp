// Drop Latest Screenshot end to end on the real core actor and capture store: which
// screenshot is dropped, how the Drop ends without a HUD, and every way a run refuses.

#include "src/screenshot_drop/drop_latest_screenshot.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "src/persistence/data_folder_refusal.hpp"
#include "src/screenshot_discovery/pictures_folder_source.hpp"
#include "src/screenshot_drop/bounded_discovery.hpp"
#include "src/screenshot_drop/drop_harness.hpp"
#include "support/json.hpp"
#include "support/rfc3339.hpp"

namespace tarnwick::screenshot_drop {
namespace {

using namespace std::chrono_literals;
using testing::DropHarness;
using ::testing::HasSubstr;
using testing::messages_of;
using ::testing::Not;
using testing::ScriptedSource;
using testing::TestFiles;

// Binary mode keeps the comparison byte for byte. A file that cannot be opened reads as an empty
// string, so the tests compare with contents that are not empty.
std::string bytes_of(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The two files lie in different folders, so the newer one has to win by its age across the whole
// pictures tree. The harness has no HUD window, which sends the run through cancel, copy and
// rollback.
TEST(DropLatestScreenshot, CopiesTheNewerScreenshotWhenThereIsNoHud) {
  DropHarness h;
  h.shot("Pictures/older.png", 30min, "older");
  const std::string newer = h.shot("Pictures/Screenshots/newer.png", 10min, "newer bytes");
  const auto modified = std::filesystem::last_write_time(newer);

  const std::string log = h.run(h.pictures_source());

  // The line break in the searched text keeps an id such as drop-10 from matching, and the count
  // of one shows that the older file began no Drop of its own.
  EXPECT_EQ(occurrences(log, " began drop-1\n"), 1u) << log;
  EXPECT_THAT(log, HasSubstr("the HUD window is unavailable"));
  // Comparing the whole list proves both that the path is the newer one and that the clipboard was
  // written once.
  EXPECT_EQ(h.clipboard->writes(), std::vector<std::string>{newer});
  const core::AppSnapshot snapshot = h.snapshot();
  EXPECT_FALSE(snapshot.active_drop.has_value());
  ASSERT_EQ(snapshot.toasts.size(), 1u);
  EXPECT_EQ(snapshot.toasts[0].message, "Screenshot path copied.");
  // The registration is rolled back; the user's file is as it was.
  EXPECT_TRUE(h.record_ids().empty());
  EXPECT_EQ(bytes_of(newer), "newer bytes");
  EXPECT_EQ(std::filesystem::last_write_time(newer), modified);
  // The slot can be taken again, so the run's guard was released on the way out.
  EXPECT_TRUE(h.session->in_flight->begin().has_value());
}

TEST(DropLatestScreenshot, WithAHudTheDropStaysAndTheSessionsAreRescanned) {
  DropHarness h;
  platform::window_shell::WindowConfig hud;
  hud.label = "hud";
  // The run looks the window up by this label, and its presence alone decides between leaving the
  // Drop active and copying the path.
  ASSERT_TRUE(h.app.build_window(hud).has_value());
  // The newer file is written first here, unlike in the test above, so the order of creation
  // cannot stand in for age.
  const std::string newer = h.shot("Pictures/newer.png", 10min);
  h.shot("Pictures/older.png", 30min);

  const std::string log = h.run(h.pictures_source());

  const core::AppSnapshot snapshot = h.snapshot();
  ASSERT_TRUE(snapshot.active_drop.has_value()) << log;
  EXPECT_EQ(snapshot.active_drop->drop_id, "drop-1");
  EXPECT_TRUE(h.clipboard->writes().empty());
  // First the remote hosts, then each of the six local transports.
  EXPECT_TRUE(h.relay.wait_for<core::msg::RequestRemoteScan>(1));
  // The rescan is awaited rather than counted at once, so the check does not depend on its
  // requests having arrived by the time the run returns.
  EXPECT_TRUE(h.relay.wait_for<core::msg::RequestPriorityScan>(6));
  // The Drop holds the registration, made with the file's time in local time.
  const support::Json index = support::Json::parse(h.store.index_text());
  // One record means that the older file was not registered. The check is an assertion because the
  // lines below index into the list.
  ASSERT_EQ(index["records"].size(), 1u);
  EXPECT_EQ(index["records"][0]["path"], newer);
  // File times may count from another epoch than the system clock, so the time is converted before
  // it is formatted for the comparison with the index.
  const auto modified = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(newer));
  EXPECT_EQ(index["records"][0]["createdAt"], support::format_rfc3339_local(modified));
}

// Between the answer to BeginDrop and the adoption the store can change under the run. The
// intercept stages this by altering the store when the BeginDrop message passes, after the
// registration and before the adoption.
TEST(DropLatestScreenshot, FollowsWhatTheStoreSaysOfTheAdoption) {
  // What happened to the registration while the core began the Drop.
  enum class Before { Finished, RolledBack, Gone };
  struct Case {
    const char* why;
    Before before;
    bool continues;  // to the rescan and the copy-path fallback
    std::vector<std::string> toasts;
    bool drop_in_flight;
    bool record_kept;  // a finished registration stays with its Drop
  };
  // The rows lead to the adoption outcomes Settled, RolledBack and Refused. Settled goes on to the
  // fallback, which cancels the Drop while its finished record stays. RolledBack only settles, so
  // the Drop remains in flight. Refused cancels the Drop and raises its toast.
  const Case cases[] = {
      {"the Drop's end recorded first: settled",
       Before::Finished,
       true,
       {"Screenshot path copied."},
       false,
       true},
      {"rolled back for the Drop first", Before::RolledBack, false, {}, true, false},
      {"no claim left: refused",
       Before::Gone,
       false,
       {"Tarnwick could not finish preparing this screenshot drop."},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DropHarness h;
    // The adopted rollback needs a pool, and the one the run made for itself cannot be reached
    // from the intercept.
    support::BlockingPool pool("adoption-test", 1);
    // The first registration of a fresh store is "cap-1" with claim token 1.
    h.relay.set_intercept([&](core::CoreMsg& message) {
      // Returning false lets a message go on to the core. Each path here does so, which means that
      // the Drop really begins, only with the store already changed.
      if (!std::holds_alternative<core::msg::BeginDrop>(message)) return false;
      capture_store::CaptureStore& store = h.store.store();
      // The Drop is named before it exists: the first one of a fresh core is drop-1, as the log
      // check below confirms.
      if (c.before == Before::Finished) store.finish_external_registration_for_drop("cap-1", {1});
      if (c.before == Before::RolledBack) {
        EXPECT_TRUE(store.rollback_adopted_external_registration(pool, "cap-1", {1}));
      }
      if (c.before == Before::Gone) {
        // This spends the claim token that the run itself still holds, so the adoption that
        // follows has nothing left to take over.
        EXPECT_TRUE(store.rollback_external_registration_blocking("cap-1", 1, std::nullopt));
      }
      return false;
    });
    const std::string shot = h.shot("Pictures/newer.png", 10min);

    const std::string log = h.run(h.pictures_source());
    h.rescan_expected = c.continues;

    EXPECT_THAT(log, HasSubstr("tarnwick: screenshot cap-1 began drop-1\n"));
    // This line comes from complete_without_hud alone, which is reached only past the adoption, so
    // it stands for the whole continuing path.
    EXPECT_EQ(log.find("the HUD window is unavailable") != std::string::npos, c.continues);
    EXPECT_EQ(log.find("tarnwick: the started screenshot drop had no registration claim to "
                       "adopt\n") != std::string::npos,
              c.before == Before::Gone);
    EXPECT_EQ(messages_of(h.relay.toasts()), c.toasts);
    EXPECT_EQ(h.snapshot().active_drop.has_value(), c.drop_in_flight);
    EXPECT_EQ(h.record_ids().size(), c.record_kept ? 1u : 0u);
  }
}

// The user who just took a screenshot gets that one or is told why not: an older
// screenshot is never dropped in place of a newest one that is refused.
TEST(DropLatestScreenshot, ARefusedNewestScreenshotIsNotReplacedByAnOlderOne) {
  const std::string generic = "Tarnwick could not use the most recent screenshot.";
  struct Case {
    const char* why;
    // Writes the newest screenshot (the older one is already there); the source to run.
    std::function<std::shared_ptr<const screenshot_discovery::ScreenshotSource>(DropHarness&)>
        newest;
    std::string line;
    std::string message;
    std::string user_action;
  };
  // In each row the newest file is found by discovery and refused at registration, so the older
  // file would be the obvious substitute.
  const Case cases[] = {
      {"a line break in its name",
       [](DropHarness& h) {
         // Typed into a terminal, the line break would end the line and the rest of the name would
         // be taken as a command, which is why such a name is refused and not quoted.
         h.shot("Pictures/Screenshots/shot\n; touch pwned #.png", 0min);
         return h.pictures_source();
       },
       "tarnwick: the most recent screenshot could not be registered: ControlCharacterInPath\n",
       "The most recent screenshot's name holds a control character, such as a line break, that "
       "cannot be typed into a terminal.",
       "Rename the screenshot without it, then try Drop Latest Screenshot again."},
      {"a name that is not UTF-8",
       [](DropHarness& h) {
         // The byte 0xff occurs nowhere in valid UTF-8. The escape ends at the dash, which is no
         // hexadecimal digit, so the rest of the name is plain text.
         h.shot("Pictures/Screenshots/\xff-newer.png", 0min);
         return h.pictures_source();
       },
       "tarnwick: the most recent screenshot's path is not valid UTF-8\n",
       "The most recent screenshot's path is not valid UTF-8 text, so it cannot be typed into a "
       "terminal.",
       "Rename the screenshot or its folder, then try Drop Latest Screenshot again."},
      {"gone between discovery and registration",
       [](DropHarness& h) -> std::shared_ptr<const screenshot_discovery::ScreenshotSource> {
         const std::string older = (h.home.path() / "Pictures/Screenshots/older.png").string();
         const std::string gone = (h.home.path() / "Pictures/Screenshots/gone.png").string();
         // The missing file is never written to disk. The inspector vouches for it with the
         // present time, so discovery offers it, and only the registration finds that it is not
         // there.
         auto source = std::make_shared<ScriptedSource>(
             TestFiles{{{gone, std::chrono::system_clock::now()}}}.inspector());
         source->on_query = [=] {
           // The older file is listed first, so the missing one has to become the newest by its
           // time and not by its position.
           return ScriptedSource::Query(
               std::vector<screenshot_discovery::RawRecord>{{older, {}}, {gone, {}}});
         };
         return source;
       },
       "tarnwick: the most recent screenshot could not be registered: MissingFile\n", generic,
       "Try Drop Latest Screenshot again, or take a new screenshot."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DropHarness h;
    const std::string older = h.shot("Pictures/Screenshots/older.png", 1min, "older bytes");
    const auto modified = std::filesystem::last_write_time(older);

    // The newest file is prepared here, after the older one is in place, and the run gets the
    // source that the row returns.
    const std::string log = h.run(c.newest(h));

    EXPECT_THAT(log, HasSubstr(c.line));
    // Two candidates less the refused one leave the 1 in this line, which also proves that the
    // older file had been found.
    EXPECT_THAT(log, HasSubstr("tarnwick: the most recent screenshot was refused; 1 older "
                               "screenshot(s) of the window were left alone\n"));
    EXPECT_THAT(log, Not(HasSubstr(" began drop-")));
    // The core saw no request at all, so the refusal came before a Drop was attempted, not through
    // one that was begun and cancelled.
    EXPECT_EQ(h.relay.count<core::msg::BeginDrop>(), 0u);
    const core::AppSnapshot snapshot = h.snapshot();
    EXPECT_FALSE(snapshot.active_drop.has_value());
    ASSERT_EQ(snapshot.toasts.size(), 1u);
    EXPECT_EQ(snapshot.toasts[0].message, c.message);
    EXPECT_EQ(snapshot.toasts[0].user_action, c.user_action);
    // A file the user can rename or retake is a Refusal; the store failure in the next test is a
    // Failure.
    EXPECT_EQ(snapshot.toasts[0].outcome, core::ToastOutcome::Refusal);
    // The older screenshot was never touched, and nothing was copied instead.
    EXPECT_TRUE(h.record_ids().empty());
    EXPECT_TRUE(h.clipboard->writes().empty());
    EXPECT_EQ(bytes_of(older), "older bytes");
    EXPECT_EQ(std::filesystem::last_write_time(older), modified);
    EXPECT_TRUE(h.session->in_flight->begin().has_value());
  }
}

// The failure is told as Capture and Drop tells its own: its notice takes the place of an
// earlier Drop's success notice still on screen, and it stands in the health list.
TEST(DropLatestScreenshot, AStoreFailureStopsTheWalkAtOnce) {
  DropHarness h;
  h.shot("Pictures/newer.png", 10min);
  h.shot("Pictures/older.png", 20min);
  // Only writing fails. Discovery still works, so the run gets as far as the registration and
  // fails there.
  h.store.fs.fail_writes = true;
  // Failed attempts count as writes too, so one more than this number after the run means that
  // exactly one candidate was tried.
  const int writes = h.store.fs.writes;
  // The earlier notice has a raised priority and a long dwell, so it would still be on screen when
  // the failure arrives.
  core::ToastRequest attached;
  attached.message = "Attached to main / Unknown · /";
  attached.user_action = "Press Enter in that pane to send it.";
  attached.priority = 1;
  attached.long_dwell = true;
  ASSERT_EQ(h.core.handle->show_toast(attached), true);

  const std::string log = h.run(h.pictures_source());

  EXPECT_THAT(log, HasSubstr("tarnwick: screenshot registration stopped on a store/system "
                             "failure: Persist("));
  EXPECT_THAT(log, Not(HasSubstr("trying the next")));
  EXPECT_EQ(h.store.fs.writes, writes + 1);  // the older candidate was never tried
  const core::AppSnapshot snapshot = h.snapshot();
  // A single toast shows that the failure took the earlier notice's place instead of queueing
  // behind it.
  ASSERT_EQ(snapshot.toasts.size(), 1u);
  EXPECT_EQ(snapshot.toasts[0].message,
            "Tarnwick found a screenshot but could not save its reference.");
  EXPECT_EQ(snapshot.toasts[0].outcome, core::ToastOutcome::Failure);
  // The health entry is what sets this apart from a refused file: it repeats the toast's message
  // and stays in the list.
  ASSERT_EQ(snapshot.health.size(), 1u);
  EXPECT_EQ(snapshot.health[0].kind, core::HealthKind::CaptureFailed);
  EXPECT_EQ(snapshot.health[0].message, snapshot.toasts[0].message);
  EXPECT_EQ(snapshot.health[0].user_action,
            "Restart Tarnwick. If it continues, check disk space and application-support "
            "permissions.");
}

TEST(DropLatestScreenshot, AnotherDropInFlightRefusesAndRollsBack) {
  DropHarness h;
  // This Drop belongs to a capture the store has never seen. It takes drop-1 and keeps the core
  // occupied, so the run's own request is answered with Occupied.
  ASSERT_TRUE(h.core.handle->begin_drop("cap-00000000000000aa", support::SystemClock().now()));
  h.shot("Pictures/newer.png", 10min);

  const std::string log = h.run(h.pictures_source());

  EXPECT_THAT(log, HasSubstr(" started no drop; drop-1 is already in flight\n"));
  EXPECT_EQ(messages_of(h.relay.toasts()),
            std::vector<std::string>{
                "Tarnwick did not drop the screenshot: another drop is already under way."});
  // The registration is made before the core is asked for a Drop, so an empty list here means that
  // it was rolled back.
  EXPECT_TRUE(h.record_ids().empty());
  // The Drop already under way is left as it was.
  EXPECT_EQ(h.snapshot().active_drop->drop_id, "drop-1");
}

TEST(DropLatestScreenshot, ARollbackFailingTwiceIsReported) {
  DropHarness h;
  ASSERT_TRUE(h.core.handle->begin_drop("cap-00000000000000aa", support::SystemClock().now()));
  h.shot("Pictures/newer.png", 10min);
  // The registration's index write goes through; both rollbacks' writes fail.
  h.store.fs.fail_from_write = h.store.fs.writes + 2;

  const std::string log = h.run(h.pictures_source());

  EXPECT_THAT(log,
              HasSubstr("tarnwick: an unclaimed screenshot reference could not be released after "
                        "retry: "));
  // With w writes before the run, the registration makes write w + 1 and succeeds. The rollback is
  // w + 2, the first to fail, and its retry is w + 3, so the count ends one above the failing mark
  // and there is no third attempt.
  EXPECT_EQ(h.store.fs.writes, *h.store.fs.fail_from_write + 1);
  EXPECT_EQ(messages_of(h.relay.toasts()),
            (std::vector<std::string>{
                "Tarnwick did not drop the screenshot: another drop is already under way.",
                "Tarnwick could not finish updating its screenshot records."}));
  // The relay kept both toasts, while the snapshot now shows the later one first.
  EXPECT_EQ(h.snapshot().toasts.at(0).message,
            "Tarnwick could not finish updating its screenshot records.");
}

TEST(DropLatestScreenshot, ACoreThatDoesNotAnswerLeavesNoRegistration) {
  struct Case {
    const char* why;
    // True for the one message that is to get no answer; the others reach the core as usual.
    std::function<bool(const core::CoreMsg&)> unanswered;
    std::string line;
  };
  const Case cases[] = {
      {"the snapshot",
       [](const core::CoreMsg& m) { return std::holds_alternative<core::msg::Snapshot>(m); },
       "tarnwick: the screenshot was registered, but its completion mode could not be "
       "projected\n"},
      {"the Drop's start",
       [](const core::CoreMsg& m) { return std::holds_alternative<core::msg::BeginDrop>(m); },
       "tarnwick: the screenshot was registered, but no drop could be started for it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DropHarness h;
    h.shot("Pictures/newer.png", 10min);
    // Dropping the message drops its reply unanswered.
    h.relay.set_intercept([&](core::CoreMsg& message) { return c.unanswered(message); });

    const std::string log = h.run(h.pictures_source());

    EXPECT_THAT(log, HasSubstr(c.line));
    // No toast is raised in either case: the diagnostic line alone records the end of the run.
    EXPECT_TRUE(h.relay.toasts().empty());
    EXPECT_TRUE(h.record_ids().empty());
    // The next line asks for a snapshot itself, so the intercept has to go first, or the first row
    // would leave that request unanswered too.
    h.relay.set_intercept(nullptr);
    EXPECT_FALSE(h.snapshot().active_drop.has_value());
  }
}

TEST(DropLatestScreenshot, ABusySlotIsReportedAsIgnoredWithoutAToast) {
  DropHarness h;
  // The slot stays taken across both runs below. The first finds no file and never gets to the
  // slot; the second finds one and is turned away by it.
  auto held = h.session->in_flight->begin();
  ASSERT_TRUE(held.has_value());

  // With nothing found the refusal comes before the slot is looked at; it stays longer
  // for the screen reader.
  h.app.desktop().set_voice_over_enabled(true);
  h.run(h.pictures_source());
  EXPECT_EQ(h.relay.count<core::msg::ReportCaptureIgnored>(), 0u);
  EXPECT_EQ(messages_of(h.relay.toasts()),
            std::vector<std::string>{"No screenshots in the last 24 hours"});
  // The long dwell follows from the screen reader being on.
  EXPECT_TRUE(h.relay.toasts().at(0).long_dwell);

  h.shot("Pictures/newer.png", 10min);
  const std::string log = h.run(h.pictures_source());
  // A busy slot is recorded through the core, and a line is written only if that fails, so the log
  // stays empty.
  EXPECT_EQ(log, "");
  EXPECT_EQ(h.relay.count<core::msg::ReportCaptureIgnored>(), 1u);
  // The one toast is still that of the first run.
  EXPECT_EQ(h.relay.toasts().size(), 1u);
  EXPECT_TRUE(h.record_ids().empty());
  EXPECT_FALSE(h.snapshot().active_drop.has_value());
}

TEST(DropLatestScreenshot, EndsWithItsToastWhenNothingCanBeFound) {
  using screenshot_discovery::IndexState;
  const std::string nothing_recent =
      "tarnwick: Spotlight reports no index and the screenshot folder held nothing recent; "
      "re-enable indexing with `sudo mdutil -i on /System/Volumes/Data`\n";
  struct Case {
    const char* why;
    // A row scripts only what differs. A source left alone answers the query with nothing and does
    // not report a missing index, as the first row shows.
    std::function<void(ScriptedSource&)> script;
    std::string line;
    std::string toast;
  };
  const Case cases[] = {
      {"an indexed volume with nothing recent", [](ScriptedSource&) {},
       "tarnwick: screenshot discovery ran and found nothing in the 24-hour window\n",
       "No screenshots in the last 24 hours"},
      {"an unknown index state",
       [](ScriptedSource& s) { s.on_index_state = [] { return IndexState::Unknown; }; },
       "tarnwick: screenshot discovery ran and found nothing in the 24-hour window\n",
       "No screenshots in the last 24 hours"},
      {"a query that did not complete",
       [](ScriptedSource& s) {
         // A throw inside the source stands for an interrupted job, and its text appears after the
         // colon in the diagnostic line.
         s.on_query = []() -> ScriptedSource::Query { throw std::runtime_error("lost"); };
       },
       "tarnwick: screenshot discovery was interrupted: lost\n",
       "Tarnwick could not search for recent screenshots."},
      {"a query that failed",
       [](ScriptedSource& s) {
         s.on_query = [] {
           // Here the source does answer, with an error of its own. That takes the branch after
           // the shortfalls: another line, but the same toast.
           return ScriptedSource::Query(support::unexpected(screenshot_discovery::DiscoveryError{
               screenshot_discovery::DiscoveryError::TimedOut{}}));
         };
       },
       "tarnwick: screenshot discovery could not run: TimedOut\n",
       "Tarnwick could not search for recent screenshots."},
      {"an index probe that did not complete",
       [](ScriptedSource& s) {
         // An interrupted probe says nothing about the index, so the toast stays with the plain
         // message and does not blame Spotlight.
         s.on_index_state = []() -> IndexState { throw std::runtime_error("lost"); };
       },
       "tarnwick: the index-state probe was interrupted: lost\n",
       "No screenshots in the last 24 hours"},
      {"no index and no folder",
       [](ScriptedSource& s) { s.on_index_state = [] { return IndexState::NotIndexing; }; },
       nothing_recent,
       "Tarnwick cannot find screenshots because Spotlight is not indexing this Mac."},
      {"no index and a folder scan that did not complete",
       [](ScriptedSource& s) {
         // Without this state the folder scan would not be reached, and the throw below would go
         // unnoticed.
         s.on_index_state = [] { return IndexState::NotIndexing; };
         s.on_location = []() -> std::optional<std::filesystem::path> {
           throw std::runtime_error("lost");
         };
       },
       "tarnwick: the screenshot-folder scan was interrupted: lost\n",
       "Tarnwick cannot find screenshots because Spotlight is not indexing this Mac."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DropHarness h;
    auto source = std::make_shared<ScriptedSource>();
    c.script(*source);
    const std::string log = h.run(source);
    EXPECT_THAT(log, HasSubstr(c.line));
    EXPECT_EQ(messages_of(h.relay.toasts()), std::vector<std::string>{c.toast});
    // None of these endings gets as far as asking the core for a Drop.
    EXPECT_EQ(h.relay.count<core::msg::BeginDrop>(), 0u);
  }
}

// A pictures folder that stops answering (a network share whose server is gone) blocks
// the walk of it in the kernel. The run says so once the search's deadline has passed;
// while that walk is still out, every later press is answered at once, and none of them
// starts another walk; once the folder answers, a press searches it again.
TEST(DropLatestScreenshot, APicturesFolderThatStopsAnsweringIsToldAndPilesNothingUp) {
  // The promise stands for the folder's answer. Once it is set the shared future stays ready, so
  // walks that begin later return at once.
  std::promise<void> answers;
  std::shared_future<void> folder_answers = answers.get_future().share();
  // The stuck walk outlives the run that began it, so the counter is shared and captured by value
  // instead of belonging to a scope that may end first.
  auto walks = std::make_shared<std::atomic<int>>(0);
  auto stuck = std::make_shared<ScriptedSource>();
  stuck->on_query = [folder_answers, walks] {
    // Counted on entry, so a second walk would show up even while the first is still blocked.
    ++*walks;
    folder_answers.wait();
    return ScriptedSource::Query();
  };
  const std::string late = fmt::format(
      "tarnwick: screenshot discovery gave no answer within {} ms; the pictures folder may be "
      "on a disk or network share that stopped answering\n",
      std::chrono::duration_cast<std::chrono::milliseconds>(kDiscoveryDeadline).count());
  const std::string still_out =
      "tarnwick: screenshot discovery was not started: an earlier search of the pictures folder "
      "has not ended\n";
  {
    // The harness is torn down at the end of this block with the walk still out, so the walk must
    // not use anything that belongs to it.
    DropHarness h;
    // The run gets a thread of its own, so that one which ignores its deadline fails the test
    // after ten seconds instead of hanging it.
    auto first = std::async(std::launch::async, [&] { return h.run(stuck); });
    if (first.wait_for(10s) != std::future_status::ready) {
      // The walk has to be released before FAIL returns: the destructor of a future from
      // std::async waits for its task, and the test would never end.
      answers.set_value();
      first.wait();
      FAIL() << "the run waited on the walk past its deadline";
    }
    EXPECT_EQ(first.get(), late);
    // These presses come while the first walk is still blocked, so each is refused without
    // waiting. With the first one they make the 71 toasts counted below.
    for (int press = 0; press < 70; ++press) EXPECT_EQ(h.run(stuck), still_out) << press;
    EXPECT_EQ(*walks, 1);
    EXPECT_EQ(messages_of(h.relay.toasts()),
              std::vector<std::string>(71, "Tarnwick could not search for recent screenshots."));
    // The advice names the folder that does not answer, since repeating the press at once would
    // not help.
    EXPECT_EQ(h.relay.toasts().at(0).user_action,
              "The pictures folder may be on a disk or network share that is not answering. Try "
              "again in a moment.");
    EXPECT_EQ(h.relay.count<core::msg::BeginDrop>(), 0u);
  }
  // The folder answers: the walk ends, and the next press searches again.
  answers.set_value();
  DropHarness h;
  std::string log = still_out;
  // The walk ends a little after the promise is set, and until then a press is still refused. The
  // loop allows 500 tries of 20 ms, ten seconds of sleep at most, and stops at the first other
  // answer.
  for (int i = 0; i < 500 && log == still_out; ++i) {
    std::this_thread::sleep_for(20ms);
    log = h.run(stuck);
  }
  EXPECT_EQ(log, "tarnwick: screenshot discovery ran and found nothing in the 24-hour window\n");
  // The first walk is the stuck one and the second belongs to the press that got through; the
  // refused presses in between added none.
  EXPECT_EQ(*walks, 2);
}

// On Linux without a HOME: the run says there is no pictures folder, not that there are
// no screenshots.
TEST(DropLatestScreenshot, WithoutAPicturesFolderItSaysSo) {
  DropHarness h;
  // A recent screenshot does exist, so a toast about an empty window would be wrong here; only the
  // missing folder explains the result.
  h.shot("Pictures/Screenshots/newer.png", 1min);
  // The environment is passed in with both values absent, so the HOME of the machine that runs the
  // test plays no part.
  auto homeless = std::make_shared<screenshot_discovery::PicturesFolderSource>(
      screenshot_discovery::DiscoveryEnvironment{std::nullopt, std::nullopt});

  const std::string log = h.run(homeless);

  // The whole log is compared, so neither the general search error nor an index line may appear
  // beside this one.
  EXPECT_EQ(log,
            "tarnwick: there is no pictures folder to look for screenshots in: HOME is not set to "
            "a folder, and user-dirs.dirs names none\n");
  const core::AppSnapshot snapshot = h.snapshot();
  ASSERT_EQ(snapshot.toasts.size(), 1u);
  EXPECT_EQ(snapshot.toasts[0].message,
            "Tarnwick cannot look for screenshots because it has no pictures folder: HOME is not "
            "set to a folder.");
  EXPECT_EQ(snapshot.toasts[0].user_action,
            "Start Tarnwick with HOME set, or name the folder as XDG_PICTURES_DIR in "
            "user-dirs.dirs, then try Drop Latest Screenshot again.");
  EXPECT_EQ(snapshot.toasts[0].outcome, core::ToastOutcome::Refusal);
  EXPECT_EQ(h.relay.count<core::msg::BeginDrop>(), 0u);
}

TEST(DropLatestScreenshot, EachPressStartsItsOwnRun) {
  ::testing::internal::CaptureStderr();
  {
    // This shell manages no core, so each run stops at its first check with one line, and the
    // number of lines is the number of runs.
    platform::window_shell::FakeAppHandle app;
    // The handler refers to the shell and is declared after it, so it is destroyed first.
    const std::function<void()> press = shortcut_action(app);
    press();
    press();
  }  // the shell waits for its tasks as it goes
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: a screenshot drop was requested but the core is not reachable\n"
            "tarnwick: a screenshot drop was requested but the core is not reachable\n");
}

TEST(DropLatestScreenshot, NeedsTheCoreAndACaptureSession) {
  DropHarness h;
  h.shot("Pictures/newer.png", 10min);
  // The second shell starts with no managed state, while the harness supplies the files and the
  // relay. Adding one piece at a time moves the run on to its next check.
  platform::window_shell::FakeAppHandle bare;
  ::testing::internal::CaptureStderr();
  run(bare, RunSeams{h.pictures_source()});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: a screenshot drop was requested but the core is not reachable\n");

  // With the core alone the run gets through discovery and stops at the missing session, which is
  // why its line can say that a screenshot was found.
  bare.manage(h.relay.handle());
  ::testing::internal::CaptureStderr();
  run(bare, RunSeams{h.pictures_source()});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: a screenshot was found, but captures are unavailable in this run — see "
            "the storage error reported at startup\n");
  EXPECT_EQ(messages_of(h.relay.toasts()),
            std::vector<std::string>{"Tarnwick cannot drop screenshots in this run: its capture "
                                     "storage is unavailable."});

  // Without a data folder, a restart alone would meet the same refusal: the toast says
  // why, and what to change.
  bare.manage(
      persistence::DataFolderRefusal{"The folder /srv on the way to /srv/tarnwick may be "
                                     "written by every account. Take it back."});
  ::testing::internal::CaptureStderr();
  run(bare, RunSeams{h.pictures_source()});
  ::testing::internal::GetCapturedStderr();
  const auto toasts = h.relay.toasts();
  // The relay still holds the toast of the run before, so the new one is at index 1.
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[1].message,
            "Tarnwick cannot drop screenshots in this run: it does not use its data folder, "
            "where it keeps them.");
  EXPECT_EQ(toasts[1].user_action,
            "The folder /srv on the way to /srv/tarnwick may be written by every account. Take "
            "it back. Then start Tarnwick again.");
}

TEST(DropLatestScreenshot, ADropThatCannotBeReleasedKeepsItsRegistration) {
  DropHarness h;
  h.relay.set_intercept([](core::CoreMsg& message) {
    // The intercept answers the cancel request with false and swallows the message, so the core
    // never sees it and the Drop stays active.
    auto* cancel = std::get_if<core::msg::CancelDropIf>(&message);
    if (cancel == nullptr) return false;
    cancel->reply.send(false);
    return true;
  });
  h.shot("Pictures/newer.png", 10min);

  const std::string log = h.run(h.pictures_source());

  EXPECT_THAT(
      log, HasSubstr("tarnwick: the drop could not be released after the HUD failed to appear\n"));
  // The record stays because the Drop that is still active refers to it; rolling it back would
  // leave that Drop without its screenshot.
  EXPECT_EQ(h.record_ids().size(), 1u);
  // The path is not copied either, since the Drop may still deliver the screenshot.
  EXPECT_TRUE(h.clipboard->writes().empty());
  EXPECT_EQ(h.snapshot().active_drop->drop_id, "drop-1");
}

TEST(DropLatestScreenshot, AScreenshotGoneBeforeTheFallbackIsReportedUnavailable) {
  DropHarness h;
  const std::string newer = h.shot("Pictures/newer.png", 10min);
  // The user deletes the file while the Drop is being released.
  h.relay.set_intercept([newer](core::CoreMsg& message) {
    // The cancel request is the last message before the fallback resolves the path, so the file
    // goes missing after registration and adoption have both succeeded. The request itself goes on
    // to the core.
    if (std::holds_alternative<core::msg::CancelDropIf>(message)) std::filesystem::remove(newer);
    return false;
  });

  const std::string log = h.run(h.pictures_source());

  EXPECT_THAT(log, HasSubstr("tarnwick: the registered screenshot could not be resolved for "
                             "fallback: "));
  EXPECT_TRUE(h.clipboard->writes().empty());
  EXPECT_EQ(messages_of(h.relay.toasts()),
            std::vector<std::string>{"Tarnwick could not finish the screenshot drop because its "
                                     "reference is unavailable."});
  // The fallback failed, yet the settlement after it still ran: the Drop is cancelled and its
  // record released, just as after a successful copy.
  EXPECT_TRUE(h.record_ids().empty());
  EXPECT_FALSE(h.snapshot().active_drop.has_value());
}

}  // namespace
}  // namespace tarnwick::screenshot_drop
