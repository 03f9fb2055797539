/*
 * Checks the telemetry worker from outside: consent changes and events go in through the rig, and
 * the tests look at the queue file, the printed lines, the health reports and the requests a
 * scripted client recorded. The worker runs on its own thread, so a test polls with eventually()
 * or wait_for_requests(), or stops the rig, which joins the worker, before it relies on a result.
 * Queue files and scripted answers are put in place before rig.start(), as the worker may use them
 * at once. Gates hold single answers back to fix the order of an upload and other events.
 */
#include <gtest/gtest.h>

#include <set>

#include "src/persistence/file_system_port.hpp"
#include "src/persistence/unflushable_folder.hpp"
#include "src/telemetry/scripted_https_client.hpp"
#include "src/telemetry/telemetry_worker_rig.hpp"

namespace tarnwick::telemetry {
namespace {

using core::TelemetryConsent;
using namespace std::chrono_literals;
using testing::eventually;
using testing::Gate;
using testing::queue_file;
using testing::ScriptedHttpsClient;
using testing::sent_ids;
using testing::UndeletableQueue;
using testing::WorkerRig;

// The .test domain is reserved for testing, so this name cannot belong to a real server.
constexpr const char* kEndpoint = "https://usage.tarnwick.test/v1/events";

// The worker's sender over a scripted client, on the real clock.
TelemetrySender scripted_sender(const std::shared_ptr<ScriptedHttpsClient>& client) {
  // The client is shared with the test, which goes on reading its recorded requests after the
  // sender has been handed to the worker.
  return TelemetrySender(kEndpoint, client);
}

// A sender whose uploads never end until stopped, for tests about what the queue keeps.
TelemetrySender queueing_sender() {
  auto client = std::make_shared<ScriptedHttpsClient>();
  // With uploads held open, no finished upload can take items out of the queue, so the counts the
  // tests wait for stay put.
  client->set_default(testing::held_until_stopped());
  return scripted_sender(client);
}

// Runs four times: each of the two consents without a grant, with the files present and with them
// absent.
TEST(TelemetryWorkerTest, WithoutConsentAtStartTheQueueAndItsBackupAreDeleted) {
  for (TelemetryConsent consent : {TelemetryConsent::Declined, TelemetryConsent::Undecided}) {
    for (bool present : {true, false}) {
      SCOPED_TRACE(std::string(core::json_name(consent)) + (present ? " with files" : " without"));
      WorkerRig rig(consent);
      if (present) {
        rig.data.write("telemetry-queue.json", queue_file("old", 2));
        rig.data.write("telemetry-queue.json.bak", "{}");
      }
      rig.start(std::nullopt);
      rig.emit();
      // Without files this holds at once; the check after stop() is then the one that would notice
      // a queue made by the event.
      EXPECT_TRUE(eventually(
          [&] { return !rig.file_exists() && !rig.data.exists("telemetry-queue.json.bak"); }));
      rig.stop();
      EXPECT_FALSE(rig.file_exists()) << "an event without consent is dropped";
      // Neither the dropped event nor a deletion with nothing to delete prints a line.
      EXPECT_TRUE(rig.lines().empty());
    }
  }
}

TEST(TelemetryWorkerTest, NothingTouchesTheFileBeforeTheSweep) {
  // Stopped before the sweep: stopping hands the worker every event sent before and joins
  // it, so a worker that did not wait for the gate has queued the event by then.
  {
    WorkerRig rig(TelemetryConsent::Granted);
    // The gate stays closed until mark_swept(), so the worker must leave the data folder alone
    // until then.
    rig.start(queueing_sender(), testing::quick_policy(), /*swept=*/false);
    rig.emit();
    rig.stop();
    EXPECT_FALSE(rig.file_exists());
  }
  // Swept later: the event waited for the gate and is queued then.
  WorkerRig rig(TelemetryConsent::Granted);
  rig.start(queueing_sender(), testing::quick_policy(), /*swept=*/false);
  rig.emit();
  // The event was emitted before the gate opens, so a count of 1 also shows that waiting does not
  // lose it.
  rig.data.dir().mark_swept();
  EXPECT_TRUE(eventually([&] { return rig.item_count() == 1; })) << "the event waited for the gate";
}

TEST(TelemetryWorkerTest, AGrantStartsAFreshQueueAndEventsAreQueued) {
  WorkerRig rig(TelemetryConsent::Undecided);
  rig.start(queueing_sender());
  rig.set_consent(TelemetryConsent::Granted);
  // The file must exist before any event is emitted: the grant alone has to write the empty queue
  // with its new id.
  ASSERT_TRUE(eventually([&] { return rig.file().is_object(); }));
  EXPECT_EQ(rig.file()["items"], support::Json::array());
  // A fresh id differs on every run, so only its length is checked. 36 characters tell it from the
  // short ids, such as "kept", that these tests write into files.
  EXPECT_EQ(rig.install_id().size(), 36u);

  rig.emit("2024-03-01T01:30:00+02:00");
  // Placed between two good events, so the later one landing at index 1 shows that this one was
  // dropped without blocking the rest.
  rig.emit("not a time");
  rig.emit("2024-03-02T10:00:00Z");
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 2; }));
  support::Json items = rig.file()["items"];
  // Times are cut to the start of their UTC day: 01:30 at +02:00 on 1 March is 23:30 UTC on the
  // day before, which is 29 February in the leap year 2024.
  EXPECT_EQ(items[0]["occurredAt"], "2024-02-29T00:00:00Z");
  EXPECT_EQ(items[1]["occurredAt"], "2024-03-02T00:00:00Z");
  EXPECT_EQ(items[0]["event"], support::Json::parse(R"({"kind":"abnormalExitDetected"})"));
  rig.stop();
  EXPECT_EQ(rig.lines(),
            std::vector<std::string>{"tarnwick: telemetry event dropped, its time did not parse"});
}

// This build tells the user that it sends nothing, so it keeps nothing that a later
// build could send: no queue, no installation id. A queue an earlier build left under the
// same grant is neither read nor added to.
TEST(TelemetryWorkerTest, WithoutAServiceNothingIsQueuedAndNoInstallationIdIsMade) {
  for (const bool left_by_earlier_build : {false, true}) {
    SCOPED_TRACE(left_by_earlier_build ? "a queue is there" : "no queue");
    WorkerRig rig(TelemetryConsent::Granted);
    const std::string left = queue_file("earlier-build", 2);
    if (left_by_earlier_build) rig.data.write("telemetry-queue.json", left);
    // No sender stands for a build without a service. Under a grant this leaves an existing queue
    // alone, while the same start without consent deletes it.
    rig.start(std::nullopt);
    rig.emit();
    rig.emit("2024-03-02T10:00:00Z");
    rig.stop();  // every event sent before is handled first
    if (left_by_earlier_build) {
      // Compared as text, so even a rewrite with the same items would be noticed.
      EXPECT_EQ(rig.data.read("telemetry-queue.json"), left);
    } else {
      EXPECT_FALSE(rig.file_exists());
    }
    EXPECT_TRUE(rig.lines().empty());
  }
}

TEST(TelemetryWorkerTest, GrantWithdrawGrantStartsOverWithANewInstallationId) {
  WorkerRig rig(TelemetryConsent::Granted);
  rig.start(queueing_sender());
  rig.emit();
  rig.emit();
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 2; }));
  std::string first_id = rig.install_id();

  rig.set_consent(TelemetryConsent::Declined);
  // Waiting for the deletion makes sure the worker has handled the withdrawal on its own before
  // the next grant is sent.
  ASSERT_TRUE(eventually([&] { return !rig.file_exists(); }));
  rig.set_consent(TelemetryConsent::Granted);
  ASSERT_TRUE(eventually([&] { return rig.file().is_object(); }));
  // A new id keeps the two periods of consent from being linked, and none of the two earlier
  // events comes back.
  EXPECT_NE(rig.install_id(), first_id);
  EXPECT_EQ(rig.item_count(), 0u);
}

TEST(TelemetryWorkerTest, AGrantWithANewGenerationStartsOverEvenWithoutTheWithdrawalSnapshot) {
  WorkerRig rig(TelemetryConsent::Granted);
  rig.start(queueing_sender());
  rig.emit();
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 1; }));
  std::string first_id = rig.install_id();
  // Read before the withdrawal, so that an event can later be stamped as belonging to the first
  // period.
  std::uint64_t old_generation = rig.generation();

  // The withdrawal and the new grant arrive as one snapshot: only the count shows it.
  rig.set_consent(TelemetryConsent::Declined);
  rig.set_consent(TelemetryConsent::Granted);
  // An empty id would also differ from first_id, so the second condition keeps the wait going
  // until the new queue is there.
  ASSERT_TRUE(
      eventually([&] { return rig.install_id() != first_id && !rig.install_id().empty(); }));
  EXPECT_EQ(rig.item_count(), 0u);

  // An event stamped in the earlier period arrives late and is dropped; a current one is kept.
  rig.emit_stamped(old_generation);
  rig.emit();
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 1; }));
  // A snapshot that does not concern consent must not begin a new period. If it did, the queue
  // would start over and the next event would bring the count to 1, not 2.
  rig.publish_unrelated();
  rig.emit();
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 2; }));
}

TEST(TelemetryWorkerTest, SixtyEventsGoOutAsTwentyFiveTwentyFiveAndTen) {
  WorkerRig rig(TelemetryConsent::Granted);
  rig.data.write("telemetry-queue.json", queue_file("install-60", 60));
  auto client = std::make_shared<ScriptedHttpsClient>();
  rig.start(scripted_sender(client));
  ASSERT_TRUE(client->wait_for_requests(3, 10s));
  // The count reaches 0 only after the third answer has been handled, so the exact number of
  // requests can be checked next.
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 0; }));
  auto requests = client->requests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::size_t> sizes;
  std::vector<std::string> all;
  for (const auto& request : requests) {
    auto ids = sent_ids(request.body);
    sizes.push_back(ids.size());
    all.insert(all.end(), ids.begin(), ids.end());
    // Each batch carries the id stored in the queue file, not a newly made one.
    EXPECT_NE(request.body.find(R"("installId":"install-60")"), std::string::npos);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{25, 25, 10}));
  // The ids were collected across the batches, so old-0 to old-59 in sequence means no item was
  // lost, repeated or moved at the borders after 25 and 50.
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], "old-" + std::to_string(i));
}

TEST(TelemetryWorkerTest, AnEventDuringAnUploadGoesOutInTheNextCycle) {
  WorkerRig rig(TelemetryConsent::Granted);
  auto client = std::make_shared<ScriptedHttpsClient>();
  auto gate = std::make_shared<Gate>();
  // The first answer is held until the gate opens, which leaves time to add an event in the middle
  // of an upload.
  client->add(testing::gated(200, gate));
  rig.start(scripted_sender(client));
  rig.emit();
  ASSERT_TRUE(client->wait_for_requests(1, 10s));
  rig.emit();
  // The count is 2 because the event being uploaded stays in the file until its answer has come.
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 2; })) << "saved while uploading";
  gate->open();
  ASSERT_TRUE(client->wait_for_requests(2, 10s));
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 0; }));
  auto requests = client->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(sent_ids(requests[0].body).size(), 1u);
  EXPECT_EQ(sent_ids(requests[1].body).size(), 1u);
  // One id in each request, and not the same one: the first answer removed only what was sent, and
  // the second event was neither lost nor merged.
  EXPECT_NE(sent_ids(requests[0].body), sent_ids(requests[1].body));
}

TEST(TelemetryWorkerTest, QueueFilesAtActivation) {
  struct Case {
    const char* why;
    std::string file;
    bool new_queue;  // a fresh installation id and no items, the old file and backup gone
    std::size_t items;
  };
  // A file that breaks the format in any of these ways is replaced, not repaired. The 1500 items
  // stay whole because trimming waits for the next event. The last case adds 4 MiB of spaces (4 <<
  // 20 bytes), which JSON allows after a value, so only the size can be the reason to refuse it.
  const std::vector<Case> cases = {
      {"1500 items load whole", queue_file("kept", 1500), false, 1500},
      {"an empty installId starts a new queue", queue_file("", 3), true, 0},
      {"an extra top-level key", R"({"schemaVersion":1,"installId":"x","items":[],"more":0})", true,
       0},
      {"an extra item key", queue_file("x", 2, "2024-02-29T00:00:00Z", R"(,"more":0)"), true, 0},
      {"a newer version", R"({"schemaVersion":2,"installId":"x","items":[]})", true, 0},
      {"not JSON", "{", true, 0},
      // Never read whole into memory: far more than 1000 items could ever take.
      {"a file past the queue's size bound", queue_file("x", 2) + std::string(4 << 20, ' '), true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WorkerRig rig(TelemetryConsent::Granted);
    rig.data.write("telemetry-queue.json", c.file);
    rig.start(queueing_sender());
    rig.set_consent(TelemetryConsent::Granted);  // nothing new: no effect
    rig.emit("bad time");                        // a marker the worker got this far
    // The unparsable time prints a line but adds no item, so it marks the progress without
    // changing the expected count.
    ASSERT_TRUE(eventually([&] { return !rig.lines().empty(); }));
    rig.stop();
    EXPECT_EQ(rig.item_count(), c.items);
    // Replacing a bad file must not leave a copy of it behind as a backup.
    EXPECT_FALSE(rig.data.exists("telemetry-queue.json.bak"));
    if (c.new_queue) {
      EXPECT_EQ(rig.install_id().size(), 36u);
    } else {
      EXPECT_EQ(rig.install_id(), "kept");
    }
  }
}

TEST(TelemetryWorkerTest, TheNextEventTrimsALongQueueToAThousand) {
  WorkerRig rig(TelemetryConsent::Granted);
  rig.data.write("telemetry-queue.json", queue_file("kept", 1500));
  rig.start(queueing_sender());
  rig.emit();
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 1000; }));
  support::Json items = rig.file()["items"];
  // 1500 items and the new one make 1501, so the oldest 501, old-0 to old-500, go. Then old-501 is
  // at index 0, old-1499 at 998 and the new event at 999.
  EXPECT_EQ(items[0]["eventId"], "old-501");
  EXPECT_EQ(items[998]["eventId"], "old-1499");
  EXPECT_NE(items[999]["eventId"], "old-1499");
}

TEST(TelemetryWorkerTest, ActivationNormalisesDaysAndSavesOnlyWhenSomethingChanged) {
  WorkerRig rig(TelemetryConsent::Granted);
  // The first item has a time that can be cut to its UTC day, the second one that cannot be
  // parsed, so one is rewritten and the other dropped.
  rig.data.write(
      "telemetry-queue.json",
      R"({"schemaVersion":1,"installId":"kept","items":[)"
      R"({"eventId":"a","occurredAt":"2024-03-01T01:30:00+02:00","event":{"kind":"abnormalExitDetected"}},)"
      R"({"eventId":"b","occurredAt":"March","event":{"kind":"abnormalExitDetected"}}]})");
  rig.start(queueing_sender());
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 1; }));
  EXPECT_EQ(rig.file()["items"][0]["occurredAt"], "2024-02-29T00:00:00Z");
  EXPECT_EQ(rig.file()["items"][0]["eventId"], "a");
  rig.stop();

  // Already normal: the file is left as it was written.
  WorkerRig again(TelemetryConsent::Granted);
  std::string compact = queue_file("kept", 1);
  again.data.write("telemetry-queue.json", compact);
  again.start(queueing_sender());
  // Its printed line shows that the worker is past loading, so a save made on activation would be
  // in the file by the check below.
  again.emit("bad time");
  ASSERT_TRUE(eventually([&] { return !again.lines().empty(); }));
  again.stop();
  EXPECT_EQ(again.data.read("telemetry-queue.json"), compact);
}

TEST(TelemetryWorkerTest, OneHealthReportPerFailureStreak) {
  WorkerRig rig(TelemetryConsent::Granted);
  auto client = std::make_shared<ScriptedHttpsClient>();
  // One cycle per event; a rejection between failures does not end the streak.
  for (long status : {500L, 500L, 400L, 500L, 200L, 500L}) client->add(testing::answers(status));
  rig.start(scripted_sender(client));
  // Each round waits for its cycle to end before the next event is emitted; otherwise two events
  // could share one upload and the scripted answers would no longer match the rounds.
  for (std::size_t n = 1; n <= 6; ++n) {
    rig.emit();
    ASSERT_TRUE(client->wait_for_requests(n, 10s)) << "cycle " << n;
    // The cycle has ended once its result is on disk or printed.
    std::size_t failures = n == 1 || n == 2 ? n : (n == 3 ? 2 : (n == 4 || n == 5 ? 3 : 4));
    // For the answers 500, 500, 400, 500, 200, 500 the printed lines add up to 1, 2, 2, 3, 3, 4,
    // since a rejection or a success prints nothing.
    ASSERT_TRUE(eventually([&] { return rig.lines().size() == failures; })) << "cycle " << n;
    // In these rounds the line count is already right before the upload ends, so the emptied queue
    // is the sign of the end. A 400 empties it just as a 200 does: rejected events are not sent
    // again.
    if (n == 3 || n == 5) {
      ASSERT_TRUE(eventually([&] { return rig.item_count() == 0; }));
    }
  }
  rig.stop();
  auto reports = rig.reports();
  // The first streak covers cycles 1, 2 and 4 and is reported once. The 200 in cycle 5 ends it, so
  // the failure in cycle 6 begins a second one.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].kind, core::PlatformDegradation::Kind::Telemetry);
  EXPECT_EQ(reports[0].message,
            "Usage sharing could not reach the Tarnwick server. The events stay on this Mac and "
            "will be sent later.");
  EXPECT_EQ(reports[0].user_action,
            "Nothing to do. You can turn usage sharing off in Settings > Privacy.");
  for (const auto& line : rig.lines()) {
    EXPECT_EQ(line, "tarnwick: telemetry flush failed; events stay queued");
  }
  EXPECT_EQ(rig.item_count(), 1u) << "the last failure keeps its event";
}

TEST(TelemetryWorkerTest, ALateResultOfAnAbortedUploadIsIgnored) {
  WorkerRig rig(TelemetryConsent::Granted);
  auto client = std::make_shared<ScriptedHttpsClient>();
  auto late = std::make_shared<Gate>();
  auto second = std::make_shared<Gate>();
  // The first upload ignores the stop and fails late; were its result taken, it would
  // print and report a failure.
  client->add(testing::gated(500, late));
  // The second answer is held too, so the late failure arrives while a newer upload is still
  // running.
  client->add(testing::gated(200, second));
  rig.start(scripted_sender(client));
  rig.emit();
  ASSERT_TRUE(client->wait_for_requests(1, 10s));
  std::string first_id = rig.install_id();

  rig.set_consent(TelemetryConsent::Declined);
  rig.set_consent(TelemetryConsent::Granted);
  // Once the new id is on disk the worker has begun the second period, and the first upload
  // belongs to an abandoned cycle.
  ASSERT_TRUE(
      eventually([&] { return !rig.install_id().empty() && rig.install_id() != first_id; }));
  rig.emit();
  ASSERT_TRUE(client->wait_for_requests(2, 10s)) << "the worker did not wait for the aborted one";
  late->open();
  // An ignored result leaves no trace to poll for, so a short pause gives it time to reach the
  // worker before the second upload may finish.
  std::this_thread::sleep_for(50ms);
  second->open();
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 0; }));
  rig.stop();
  EXPECT_TRUE(rig.lines().empty());
  EXPECT_TRUE(rig.reports().empty());
}

TEST(TelemetryWorkerTest, AWithdrawalStopsAWaitingUploadAtOnce) {
  WorkerRig rig(TelemetryConsent::Granted);
  auto client = std::make_shared<ScriptedHttpsClient>();
  client->add(testing::held_until_stopped());
  rig.start(scripted_sender(client));
  rig.emit();
  ASSERT_TRUE(client->wait_for_requests(1, 10s));
  rig.set_consent(TelemetryConsent::Declined);
  ASSERT_TRUE(eventually([&] { return !rig.file_exists(); }));
  auto started = std::chrono::steady_clock::now();
  // stop() joins the worker, so an upload that still kept it waiting would show up in the time
  // measured here.
  rig.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // An upload ended by a withdrawal is not a failure to reach the server and must not be reported
  // as one.
  EXPECT_TRUE(rig.reports().empty());
}

// Temporary files cannot be created: every save fails.
class UnwritableDirectory : public persistence::FileSystemPort {
 public:
  // Only the creation of files is overridden; the other calls behave as in the base class, so
  // loading and deleting are not affected.
  support::Result<int, std::error_code> create_exclusive(int, const std::string&, mode_t) override {
    return support::unexpected(std::make_error_code(std::errc::read_only_file_system));
  }
};

TEST(TelemetryWorkerTest, AnUnreadableOrUnwritableQueueIsPrintedAndRetried) {
  {
    SCOPED_TRACE("a folder where the file should be cannot be read");
    WorkerRig rig(TelemetryConsent::Granted);
    // A folder at the queue's path makes reading fail. The inner folder keeps it from being empty,
    // so a plain remove cannot clear it away either.
    std::filesystem::create_directories(rig.data.file("telemetry-queue.json") / "inner");
    rig.start(queueing_sender());
    rig.emit();  // tries the load again, and is dropped
    // One line comes from the load at the start and one from the load that the event tries again.
    ASSERT_TRUE(eventually([&] { return rig.lines().size() == 2; }));
    rig.stop();
    for (const auto& line : rig.lines()) {
      EXPECT_TRUE(
          line.starts_with("tarnwick: telemetry queue unreadable, nothing queued: "
                           "telemetry-queue.json failed while "))
          << line;
    }
  }
  {
    SCOPED_TRACE("a queue that cannot be saved stays in memory and goes out");
    WorkerRig rig(TelemetryConsent::Granted);
    UnwritableDirectory fs;
    auto client = std::make_shared<ScriptedHttpsClient>();
    rig.start(scripted_sender(client), testing::quick_policy(), true, &fs);
    rig.emit();
    ASSERT_TRUE(client->wait_for_requests(1, 10s));
    // The event never reached the disk, so it can only have come from the queue in memory.
    EXPECT_EQ(sent_ids(client->requests()[0].body).size(), 1u);
    // One event is enough for three or more failed saves, and the loop below checks that nothing
    // else is printed.
    ASSERT_TRUE(eventually([&] { return rig.lines().size() >= 3; }));
    rig.stop();
    EXPECT_FALSE(rig.file_exists());
    for (const auto& line : rig.lines()) {
      EXPECT_TRUE(line.starts_with("tarnwick: telemetry queue could not be saved: ")) << line;
    }
  }
}

// A queue that was deleted is not told as kept because the flush of its folder failed
// afterwards.
TEST(TelemetryWorkerTest, AQueueDeletedWhoseFolderWasNotFlushedIsToldAsDeleted) {
  WorkerRig rig(TelemetryConsent::Declined);
  rig.data.write("telemetry-queue.json", queue_file("old", 2));
  persistence::testing::UnflushableFolder fs;
  rig.start(std::nullopt, testing::quick_policy(), true, &fs);
  rig.emit();
  ASSERT_TRUE(eventually([&] { return !rig.lines().empty(); }));
  rig.stop();
  EXPECT_FALSE(rig.file_exists());
  // The whole list is compared: the deletion gives this one line, and the event dropped for lack
  // of consent adds none.
  EXPECT_EQ(rig.lines(),
            std::vector<std::string>{
                "tarnwick: telemetry queue was deleted, but the data folder could not be flushed "
                "to disk: " +
                std::make_error_code(std::errc::io_error).message()});
}

TEST(TelemetryWorkerTest, AFailedDeletionIsNotLoadedAgainByTheNextGrant) {
  WorkerRig rig(TelemetryConsent::Granted);
  rig.data.write("telemetry-queue.json", queue_file("old-install", 3));
  UndeletableQueue fs;
  auto client = std::make_shared<ScriptedHttpsClient>();
  auto hold = std::make_shared<Gate>();
  client->add(testing::gated(500, hold));
  rig.start(scripted_sender(client), testing::quick_policy(), true, &fs);
  // The old queue has been loaded and is being sent by now, so the withdrawal meets both a running
  // upload and a file that cannot be deleted.
  ASSERT_TRUE(client->wait_for_requests(1, 10s));

  rig.set_consent(TelemetryConsent::Declined);
  ASSERT_TRUE(eventually([&] { return !rig.lines().empty(); }));
  EXPECT_TRUE(rig.lines()[0].starts_with("tarnwick: telemetry queue could not be deleted: "))
      << rig.lines()[0];
  EXPECT_EQ(rig.install_id(), "old-install") << "the file stays on disk";

  rig.set_consent(TelemetryConsent::Granted);
  // The leftover file is valid and would load, so a changed id shows that the new grant wrote over
  // it without taking its contents.
  ASSERT_TRUE(eventually([&] { return rig.install_id() != "old-install"; }));
  EXPECT_EQ(rig.install_id().size(), 36u);
  EXPECT_EQ(rig.item_count(), 0u) << "the old file is replaced";
  rig.emit();
  // The aborted upload now ends with its 500, after the new period has begun; it must not disturb
  // the new queue.
  hold->open();
  ASSERT_TRUE(client->wait_for_requests(2, 10s));
  ASSERT_TRUE(eventually([&] { return rig.item_count() == 0; }));
  rig.stop();
  auto requests = client->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request rightly held the old events, as they were sent under the first grant. Only
  // the second one is searched.
  EXPECT_EQ(requests[1].body.find("old-install"), std::string::npos);
  EXPECT_EQ(requests[1].body.find("old-"), std::string::npos) << "no old event reached the server";
  EXPECT_EQ(sent_ids(requests[1].body).size(), 1u);
}

}  // namespace
}  // namespace tarnwick::telemetry
