// The storage worker on its own thread, against a temporary data folder and a fake
// capture store: order and echoes, the durability bookkeeping, files that could not be
// read at start, the start-up sweep, pins and releases, and capture deletion.

#include "src/persistence/store_worker.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "src/persistence/test_data_dir.hpp"
#include "src/persistence/unflushable_folder.hpp"

namespace tarnwick::persistence {
namespace {

namespace persist = core::persist;
using core::PortOutcome;
using testing::TestDataDir;
using Kind = PortOutcome::Kind;

// Compared word for word with the worker's answer to the durability question, so the two texts
// have to change together.
constexpr std::string_view kDurability =
    "Earlier data writes are not durable; resolve storage and restart before updating.";
// The answer expected when an exception ends an alias save, a pin or a release. A History save
// that throws has a sentence of its own.
constexpr std::string_view kInterrupted =
    "Tarnwick could not finish a storage operation. Your change is kept in memory but may not "
    "have been saved.";

// Numbers run on from the first argument: ids(0, 3) gives cap-0, cap-1 and cap-2, and a count of 0
// gives an empty list.
std::vector<std::string> ids(std::size_t from, std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back("cap-" + std::to_string(from + i));
  return out;
}

// A capture store whose answers each test sets; it records what the worker asked.
CleanupBatchReport end_of_index() {
  CleanupBatchReport report;
  // Tells the sweep that the index has no further entries, so it asks for one batch and goes on to
  // the log rotation.
  report.reached_end = true;
  return report;
}

// The worker calls these methods while the test's own thread waits for a report. A test sets the
// fields before it sends the request that uses them and reads them back after that request's
// report has arrived, so the two sides take turns. The hooks are the exception: they run in the
// middle of a job.
class FakeCaptureStore final : public CaptureStorePort {
 public:
  std::mutex mutex;
  std::vector<std::string> calls;
  // Runs inside the sweep's first cleanup step, before the call is recorded. What a test queues
  // from here arrives while the job is in hand.
  std::function<void()> on_cleanup_start;
  // Runs one step after the prompt files, so it can see what the worker did between the two steps.
  std::function<void()> on_inventory;

  PinReport pin{};
  bool pin_throws = false;
  ReleaseReport release{};
  bool release_throws = false;
  std::vector<std::string> released_ids;

  std::uint64_t prompt_failures = 0;
  InventoryReport inventory_report{};
  // The answers of cleanup_batch in order; the last one stays and is given again. The list must
  // not be empty, since its front is read without a check.
  std::vector<CleanupBatchReport> batches{end_of_index()};
  std::uint64_t logs_not_rotated = 0;

  DeletionPlan plan{};
  // SIZE_MAX is a batch number no test reaches, so by default no batch fails to save its index,
  // and likewise none throws.
  std::size_t index_fails_at_batch = SIZE_MAX;  // 0-based
  std::size_t throws_at_batch = SIZE_MAX;
  bool files_fail = false;
  // The half-open ranges asked for, in order: {0, 256} stands for the records 0 to 255. A batch
  // that throws is recorded as well.
  std::vector<std::pair<std::size_t, std::size_t>> executed;

  // A made-up path that the fake does not touch; a deletion's outcome is expected to repeat it.
  std::filesystem::path root() const override { return "/cache/captures"; }

  PinReport pin_active_drop_batch(const std::vector<std::string>& capture_ids) override {
    // Recorded before the throw, so a call that fails still appears in the list.
    note("pin " + std::to_string(capture_ids.size()));
    if (pin_throws) throw std::runtime_error("pin exploded");
    return pin;
  }
  ReleaseReport release_active_drop_batch(const std::vector<std::string>& capture_ids) override {
    note("release");
    released_ids = capture_ids;
    if (release_throws) throw std::runtime_error("release exploded");
    return release;
  }
  std::uint64_t cleanup_prompt_files(const support::Iso8601Instant&, core::RetentionDays) override {
    if (on_cleanup_start) on_cleanup_start();
    note("prompt files");
    return prompt_failures;
  }
  support::Result<InventoryReport, StorageError> inventory() override {
    if (on_inventory) on_inventory();
    note("inventory");
    return inventory_report;
  }
  CleanupBatchReport cleanup_batch(const std::set<std::string>& handled, CleanupCursor from,
                                   core::RetentionDays, const support::Iso8601Instant&) override {
    // Writes down how many names were handled so far and where the cursor stands: two names,
    // position 256 and 3 removals give "batch after 2 from 256/3".
    note("batch after " + std::to_string(handled.size()) + " from " +
         std::to_string(from.position) + "/" + std::to_string(from.removals));
    CleanupBatchReport report = batches.front();
    if (batches.size() > 1) batches.erase(batches.begin());
    return report;
  }
  std::uint64_t rotate_diagnostic_logs(const support::Iso8601Instant&) override {
    note("rotate");
    return logs_not_rotated;
  }
  DeletionPlan plan_deletion(std::optional<core::RetentionDays> retention,
                             const support::Iso8601Instant& at) override {
    note(retention ? "plan older than " + std::to_string(retention->days) : "plan all");
    // The request's instant goes into a copy, so the plan a test has set stays as it was for a
    // second request.
    DeletionPlan answer = plan;
    answer.at = at;
    return answer;
  }
  DeletionPlan plan_deletion_of(const std::vector<std::string>& capture_ids,
                                const support::Iso8601Instant&) override {
    note("plan " + std::to_string(capture_ids.size()) + " ids");
    return plan;
  }
  DeletionBatchReport execute_deletion_batch(std::shared_ptr<const DeletionPlan> shared,
                                             std::size_t begin, std::size_t end) override {
    // The number of earlier calls is this batch's number, so it has to be read before the range is
    // appended: the second call sees 1, which is what index_fails_at_batch = 1 refers to.
    const std::size_t batch = executed.size();
    executed.emplace_back(begin, end);
    if (batch == throws_at_batch) throw std::runtime_error("batch exploded");
    DeletionBatchReport report;
    // Copies the slice the worker asked for. The range has to lie within the plan, so with 600
    // records the last full step of 256 may not run past 600.
    std::vector<std::string> records(shared->record_ids.begin() + begin,
                                     shared->record_ids.begin() + end);
    (files_fail ? report.failed : report.deleted) = records;
    // A failed index save does not take the files back: the records of this batch are still
    // reported as deleted or failed.
    report.index_save_failed = batch == index_fails_at_batch;
    return report;
  }
  DeletionBatchReport forget_references(std::shared_ptr<const DeletionPlan> shared,
                                        std::size_t begin, std::size_t end) override {
    // The range counts within reference_ids, a list separate from the record ids that
    // execute_deletion_batch slices.
    note("forget " + std::to_string(begin) + "-" + std::to_string(end));
    DeletionBatchReport report;
    report.deleted.assign(shared->reference_ids.begin() + begin,
                          shared->reference_ids.begin() + end);
    return report;
  }

 private:
  void note(std::string call) {
    // Guards the append alone. The tests read the list without the lock, after the report of the
    // job that filled it.
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
};

// A file system whose file creation throws, as a job that never completes would.
class ThrowingFileSystem final : public FileSystemPort {
 public:
  // Creation is the first step of writing a temporary file, so a save stops here before anything
  // is on disk. The other operations keep the behaviour of FileSystemPort.
  support::Result<int, std::error_code> create_exclusive(int, const std::string&, mode_t) override {
    throw std::runtime_error("disk on fire");
  }
};

// Mind the order of the two flags: the end of the index comes first, the failed index save second.
// Without a cursor, the report carries the default one.
CleanupBatchReport batch(std::vector<std::string> handled, bool reached_end, bool index_save_failed,
                         CleanupCursor next = {}) {
  CleanupBatchReport report;
  report.handled = std::move(handled);
  report.next = next;
  report.reached_end = reached_end;
  report.index_save_failed = index_save_failed;
  return report;
}

DeletionPlan plan_of(std::size_t records) {
  DeletionPlan plan;
  plan.record_ids = ids(0, records);
  // Kept equal to the number of ids, so the outcome adds up: 600 planned are 512 deleted and 88
  // not attempted.
  plan.planned = records;
  return plan;
}

struct Report {
  core::PortRequestToken token = 0;
  std::uint64_t revision = 0;
  PortOutcome outcome;
};

// The worker on its thread, fed through the store queue and reporting on a core queue
// the test reads.
class Worker {
 public:
  TestDataDir data;
  std::shared_ptr<FakeCaptureStore> store = std::make_shared<FakeCaptureStore>();
  std::shared_ptr<core::StoreQueue> requests =
      std::make_shared<core::StoreQueue>(core::StorePort::kQueueCapacity);
  std::shared_ptr<core::CoreQueue> core_queue =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);

  struct Options {
    bool with_store = true;
    UnreadableAtStart unreadable{};
    FileSystemPort* fs = &real_file_system();
    std::shared_ptr<DomainDir> dir;  // the temporary data folder when none
  };

  Worker() : Worker(Options{}) {}
  explicit Worker(Options options) : options_(std::move(options)) {}
  ~Worker() {
    // Closing the queue lets the worker finish what is queued and return from its blocking
    // receive; without it the join would wait for ever. The thread is not joinable when no request
    // was sent or the test has joined it already.
    requests->close();
    if (thread_.joinable()) thread_.join();
  }

  // The worker gets its own copy of the context, so a change to the options after this point has
  // no effect on it. The file system and the pool are passed as bare pointers and must outlive the
  // thread; tests therefore declare their file system before the Worker.
  void start() {
    StoreContext context;
    context.dir = options_.dir ? options_.dir : shared_dir();
    // Left null otherwise, which is how the worker sees a capture store that could not be opened.
    if (options_.with_store) context.capture_store = store;
    context.pool = &pool_;
    context.fs = options_.fs;
    context.unreadable_at_start = options_.unreadable;
    thread_ = std::thread(run_local_store,
                          StoreWorkerInputs{core::CoreHandle(core_queue), requests, context});
  }
  void join() { thread_.join(); }

  // The first send starts the thread, and it does so after queueing, so a test can prepare files
  // and answers until then. A full or closed queue fails the test at once instead of blocking it.
  // After join() a further send would start a second worker.
  void send(core::PersistRequest request, core::PortRequestToken token = 1,
            std::uint64_t revision = 0) {
    ASSERT_EQ(requests->try_send({std::move(request), token, revision}), support::TrySend::Sent);
    if (!thread_.joinable()) start();
  }
  // Blocks until the worker reports. A closed core queue gives a NotSaved outcome with the text
  // "no report", so the comparison in the test fails readably. A message of another type would
  // make std::get throw.
  Report next() {
    auto message = core_queue->receive();
    if (!message) return {0, 0, PortOutcome{Kind::NotSaved, "no report"}};
    auto& report = std::get<core::msg::ReportPortOutcome>(*message);
    return {report.token, report.revision, report.outcome};
  }
  // Takes whichever report comes next, so it fits only when no earlier request is still
  // unanswered. The token is 1 and the revision 0.
  PortOutcome serve(core::PersistRequest request) {
    send(std::move(request));
    return next().outcome;
  }
  // Sends a request of its own and takes its report, so it must not be called while other reports
  // are outstanding.
  bool durable() { return serve(persist::CheckDurability{}).is_done(); }

  // Built once and kept, so a test that asks for it before the start holds the same object the
  // worker marks as swept.
  std::shared_ptr<DomainDir> shared_dir() {
    // The fixture owns the folder; the worker shares a handle on the same folder.
    if (!dir_) {
      // The descriptor is duplicated because UniqueFd closes the one it owns: the fixture and this
      // object can then each close their own. Both refer to the same open folder.
      dir_ = std::make_shared<DomainDir>(
          data.path(), support::UniqueFd(::fcntl(data.dir().folder(), F_DUPFD_CLOEXEC, 0)),
          data.dir().sweep_cutoff());
    }
    return dir_;
  }

 private:
  Options options_;
  // The worker thread holds a pointer to it. The destructor joins the thread in its body, before
  // any member is destroyed, so the pool is still there for the last job.
  support::BlockingPool pool_{"store-test", 2};
  std::shared_ptr<DomainDir> dir_;
  std::thread thread_;
};

core::HistoryDocument one_record_history() {
  core::HistoryRecord record;
  record.at = "2026-12-13T19:20:56.123+00:00";
  // The id the tests look for in history.json to tell that this document was written.
  record.capture_ids = {"cap-1"};
  core::HistoryDocument history;
  history.records.push_back(record);
  return history;
}

// --- the loop ---------------------------------------------------------------------------

TEST(StoreWorker, ServesInQueueOrderAndEchoesTokenAndRevision) {
  // The four requests are of the kind answered as soon as they are taken: three saves, and a
  // durability question with no job before it. The reports therefore follow the queue order. The
  // tokens skip 8 and two revisions are equal, so a worker that counted by itself instead of
  // echoing would fail.
  Worker worker;
  worker.send(persist::CheckDurability{}, 5, 40);
  worker.send(persist::SaveSettings{}, 6, 41);
  worker.send(persist::SaveHistory{one_record_history()}, 7, 41);
  worker.send(persist::SaveLastTarget{}, 9, 44);
  for (auto [token, revision] : {std::pair{5u, 40u}, {6u, 41u}, {7u, 41u}, {9u, 44u}}) {
    Report report = worker.next();
    EXPECT_EQ(report.token, token);
    EXPECT_EQ(report.revision, revision);
    EXPECT_EQ(report.outcome, PortOutcome::done()) << report.outcome.message;
  }
  EXPECT_TRUE(worker.data.exists("settings.json"));
  EXPECT_NE(worker.data.read("history.json").find("cap-1"), std::string::npos);
  // A default document holds no target and is written with an explicit null, not left out.
  EXPECT_NE(worker.data.read("last-target.json").find("\"lastSuccess\": null"), std::string::npos);
}

TEST(StoreWorker, EndsAfterTheJobInHandWhenTheCoreIsGone) {
  Worker worker;
  // Both requests are queued before the thread starts, and the core queue is closed too, so the
  // outcome does not depend on timing.
  ASSERT_EQ(worker.requests->try_send({persist::SaveSettings{}, 1, 0}), support::TrySend::Sent);
  ASSERT_EQ(worker.requests->try_send({persist::SaveAliases{}, 2, 0}), support::TrySend::Sent);
  worker.core_queue->close();
  worker.start();
  worker.join();  // returns although the store queue stays open
  EXPECT_TRUE(worker.data.exists("settings.json"));
  EXPECT_FALSE(worker.data.exists("aliases.json"));
  // The first save is written, its report cannot be delivered, and the worker stops taking
  // requests. The second one is therefore still in the queue, with its token.
  auto left = worker.requests->try_receive();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->token, 2u);
}

// --- durability ---------------------------------------------------------------------------

TEST(StoreWorker, AFailedWriteLeavesTheRunNotDurableForGood) {
  Worker worker;
  EXPECT_TRUE(worker.durable());
  // A folder where the file should be: the rename into place fails.
  std::filesystem::create_directory(worker.data.file("aliases.json"));
  // A folder with something in it cannot be replaced by renaming a file onto it, so the save gets
  // as far as that step and fails there.
  std::filesystem::create_directories(worker.data.file("settings.json") / "inner");
  PortOutcome failed = worker.serve(persist::SaveSettings{});
  EXPECT_EQ(failed.kind, Kind::NotSaved);
  EXPECT_FALSE(failed.message.empty());
  EXPECT_EQ(worker.serve(persist::SaveAliases{}).kind, Kind::NotSaved);  // attempted, no refusal

  std::filesystem::remove_all(worker.data.file("settings.json"));
  // With the obstacle gone the same save succeeds, yet the durability answer stays negative: a
  // later success does not clear the mark of an earlier failure.
  EXPECT_EQ(worker.serve(persist::SaveSettings{}), PortOutcome::done());
  PortOutcome check = worker.serve(persist::CheckDurability{});
  EXPECT_EQ(check, (PortOutcome{Kind::NotSaved, std::string(kDurability)}));
  EXPECT_FALSE(worker.durable());
}

TEST(StoreWorker, FilesUnreadableAtStartAreNeverWrittenOver) {
  struct Case {
    const char* file;
    // Sets the one flag under test. A lambda without captures converts to this plain function
    // pointer.
    void (*flag)(UnreadableAtStart&);
    core::PersistRequest request;
    Kind kind;
    std::string_view sentence;
  };
  const Case cases[] = {
      {"settings.json", [](UnreadableAtStart& u) { u.settings = true; }, persist::SaveSettings{},
       Kind::NotSaved,
       "Tarnwick did not save your settings, because the settings file on disk could not be read "
       "at startup and saving would have written over it."},
      {"aliases.json", [](UnreadableAtStart& u) { u.aliases = true; }, persist::SaveAliases{},
       Kind::NotSaved,
       "Tarnwick did not save your agent choice, because the agent designations file on disk "
       "could not be read at startup and saving would have written over it."},
      {"last-target.json", [](UnreadableAtStart& u) { u.last_target = true; },
       persist::SaveLastTarget{}, Kind::LastTargetNotSaved,
       "Tarnwick did not save the last successful target because its existing file could not be "
       "safely read or backed up. Reopen Tarnwick after restoring storage access."},
      {"session-slots.json", [](UnreadableAtStart& u) { u.session_slots = true; },
       persist::SaveSessionSlots{}, Kind::SessionSlotNotSaved,
       "Tarnwick did not save the session shortcut because its existing file could not be safely "
       "read or backed up. Reopen Tarnwick after restoring storage access."},
      {"history.json", [](UnreadableAtStart& u) { u.history = true; },
       persist::SaveHistory{one_record_history()}, Kind::HistoryNotSaved,
       "Tarnwick did not save this Drop to History because the existing History file could not "
       "be safely read or backed up. Reopen Tarnwick after restoring storage access."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Worker::Options options;
    c.flag(options.unreadable);
    Worker worker(options);
    // The flag set above stands for the failed load, and it alone makes the worker refuse. The
    // bytes serve to show that the file is left as it was.
    worker.data.write(c.file, "\xff unreadable bytes");
    EXPECT_FALSE(worker.durable());  // from the first request on
    // Asked twice, because a refusal must not use itself up and let the second save through.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(worker.serve(c.request), (PortOutcome{c.kind, std::string(c.sentence)}));
    }
    EXPECT_EQ(worker.data.read(c.file), "\xff unreadable bytes");
    // The refusal comes before the write begins, so no temporary file is left beside the document.
    EXPECT_EQ(worker.data.temp_files(), std::vector<std::string>{});
  }
}

TEST(StoreWorker, AJobThatDoesNotCompleteIsAnsweredAndLogged) {
  // Declared before the worker, so it is destroyed after the thread that uses it has ended.
  ThrowingFileSystem fs;
  Worker::Options options;
  options.fs = &fs;
  Worker worker(options);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(worker.serve(persist::SaveAliases{}),
            (PortOutcome{Kind::NotSaved, std::string(kInterrupted)}));
  EXPECT_EQ(worker.serve(persist::SaveHistory{}),
            (PortOutcome{Kind::HistoryNotSaved,
                         "Tarnwick could not finish saving this Drop to History."}));
  // Two saves threw, but one line is expected, so logging both would fail here.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: a storage operation did not complete: disk on fire\n");
  EXPECT_FALSE(worker.durable());
}

// --- the start-up sweep -----------------------------------------------------------------

TEST(StoreWorker, StartupSweepWithNothingToCleanOpensTheGate) {
  Worker worker;
  // Fetched before the sweep, to look at the gate on the very object the worker uses.
  auto dir = worker.shared_dir();
  EXPECT_EQ(worker.serve(persist::StartupSweep{"2026-12-13T10:00:00.000+00:00", {}}),
            PortOutcome::done());
  EXPECT_TRUE(dir->is_swept());
  // The order matters as well: prompt files, inventory, one batch that already reports the end of
  // the index, then the logs.
  EXPECT_EQ(worker.store->calls, (std::vector<std::string>{"prompt files", "inventory",
                                                           "batch after 0 from 0/0", "rotate"}));
  EXPECT_TRUE(worker.durable());
}

TEST(StoreWorker, AFailedSweepStillOpensTheGateBeforeCleanup) {
  Worker::Options options;
  TestDataDir elsewhere;
  // A plain file where the data folder's path leads, together with a descriptor that holds
  // nothing, leaves the sweep with no folder to list.
  elsewhere.write("not-a-folder", "x");
  // No folder could be opened there.
  options.dir = std::make_shared<DomainDir>(elsewhere.file("not-a-folder"), support::UniqueFd(),
                                            elsewhere.dir().sweep_cutoff());
  Worker worker(options);
  bool swept_before_cleanup = false;
  // Reads the gate at the first cleanup step. Were it opened after the cleanup, this would be
  // false, and saves served between the steps would meet a closed gate.
  worker.store->on_cleanup_start = [&] { swept_before_cleanup = options.dir->is_swept(); };
  PortOutcome outcome = worker.serve(persist::StartupSweep{"2026-12-13T10:00:00.000+00:00", {}});
  EXPECT_EQ(outcome.kind, Kind::CleanupIncomplete);
  EXPECT_FALSE(outcome.message.empty());
  EXPECT_TRUE(swept_before_cleanup);
  EXPECT_TRUE(worker.durable());  // sweep failures leave durability alone
}

TEST(StoreWorker, StartupSweepWithoutCaptureStore) {
  Worker::Options options;
  // The whole cleanup depends on the capture store, so the answer is one fixed sentence and not a
  // count of failures.
  options.with_store = false;
  Worker worker(options);
  EXPECT_EQ(worker.serve(persist::StartupSweep{"2026-12-13T10:00:00.000+00:00", {}}),
            (PortOutcome{Kind::CleanupIncomplete,
                         "Capture and diagnostic-log cleanup was unavailable; Tarnwick will retry "
                         "next launch."}));
  EXPECT_TRUE(worker.store->calls.empty());  // no cleanup, no log rotation
}

TEST(StoreWorker, StartupSweepAddsUpCleanupProblems) {
  Worker worker;
  worker.store->prompt_failures = 2;
  worker.store->inventory_report.preserved_unindexed_png = 4;
  // The sweep counts 2 prompt files and 1 failed index save, which gives the 3 operations in the
  // sentence. The third batch is there to show that it is not asked for: a failed index save ends
  // the cleanup although the end was not reached.
  worker.store->batches = {batch({"a.png", "b.png"}, false, false, {256, 3}),
                           batch({}, false, true), batch({}, true, false)};
  worker.store->logs_not_rotated = 1;
  ::testing::internal::CaptureStderr();
  PortOutcome outcome = worker.serve(persist::StartupSweep{"2026-12-13T10:00:00.000+00:00", {}});
  // Preserved images are logged and left out of the count of problems.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: capture cleanup preserved 4 unindexed PNG file(s)\n");
  EXPECT_EQ(outcome, (PortOutcome{Kind::CleanupIncomplete,
                                  "Could not finish 3 capture cleanup operation(s); Tarnwick will "
                                  "retry next launch. Could not rotate 1 diagnostic log file(s); "
                                  "Tarnwick will retry next launch."}));
  // The second batch saw the first one's names, started where the first one stopped, and
  // was the last.
  EXPECT_EQ(worker.store->calls,
            (std::vector<std::string>{"prompt files", "inventory", "batch after 0 from 0/0",
                                      "batch after 2 from 256/3", "rotate"}));
  // Unlike a folder that could not be swept, a capture index that could not be saved costs the run
  // its durability.
  EXPECT_FALSE(worker.durable());
}

// --- pins and releases -------------------------------------------------------------------

TEST(StoreWorker, PinsAndReleases) {
  Worker worker;
  // The three ids sent split into 2 newly pinned and 1 unknown to the index. An unknown id is
  // logged, and the request still counts as done.
  worker.store->pin = {.newly_pinned = 2, .not_indexed = 1};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(worker.serve(persist::PinCaptures{{"c1", "c2", "c3"}, "drop-4"}), PortOutcome::done());
  worker.store->release.not_indexed = 2;
  // The release carries two lists of ids, and the store is expected to get them joined, in this
  // order. The drop number 4 appears in the log as drop-4.
  core::DropRelease release{{"c1", "c2"}, {"c3"}, core::DropId{4}};
  EXPECT_EQ(worker.serve(persist::ReleaseCaptures{release}), PortOutcome::done());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: drop-4 joined 1 capture id(s) that were not present in the capture index\n"
            "tarnwick: drop-4 ended with 2 capture id(s) that were not present in the capture "
            "index\n");
  EXPECT_EQ(worker.store->released_ids, (std::vector<std::string>{"c1", "c2", "c3"}));

  // Starts from a fresh report, so the unknown ids of the previous release do not carry over.
  worker.store->release = ReleaseReport{};
  worker.store->release.rollbacks_failed = 1;
  EXPECT_EQ(worker.serve(persist::ReleaseCaptures{release}),
            (PortOutcome{Kind::ScreenshotRecordsNotUpdated,
                         "Tarnwick could not finish updating its screenshot records."}));
  // A failed rollback is told to the core but leaves durability alone, in contrast to the failed
  // index save in the next test.
  EXPECT_TRUE(worker.durable());
}

TEST(StoreWorker, AFailedReleaseIsNotDurableButAFailedPinIs) {
  Worker worker;
  worker.store->pin_throws = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(worker.serve(persist::PinCaptures{{"c1"}, "drop-1"}),
            (PortOutcome{Kind::NotSaved, std::string(kInterrupted)}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: a storage operation did not complete: pin exploded\n");
  // Checked before the release below fails, since from then on this worker's answer is negative
  // for good.
  EXPECT_TRUE(worker.durable());

  worker.store->release.index_saved =
      support::unexpected(StorageError::file("captures.json", StorageOperation::Rename,
                                             std::make_error_code(std::errc::no_space_on_device)));
  // Set together with the failed save to show that the failure is logged alone, without the line
  // about unknown ids.
  worker.store->release.not_indexed = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(worker.serve(persist::ReleaseCaptures{core::DropRelease{{"c1"}, {}, {1}}}),
            (PortOutcome{Kind::NotSaved,
                         "Tarnwick could not record that a drop had finished with a screenshot, so "
                         "that screenshot will not be cleaned up automatically until the next "
                         "launch."}));
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the start, so this tests the prefix. The
  // rest of the line holds the operating system's wording and is not compared.
  EXPECT_EQ(log.rfind("tarnwick: a capture reference could not be released: ", 0), 0u) << log;
  EXPECT_EQ(log.find("ended with"), std::string::npos);
  EXPECT_FALSE(worker.durable());

  // A second worker, because the first is no longer durable and could not show that an exception
  // in a release has the same effect.
  Worker interrupted;
  interrupted.store->release_throws = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(interrupted.serve(persist::ReleaseCaptures{core::DropRelease{{"c1"}, {}, {1}}}),
            (PortOutcome{Kind::NotSaved, std::string(kInterrupted)}));
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(interrupted.durable());
}

// --- capture deletion --------------------------------------------------------------------

struct Deletion {
  // The answering side, which travels with the request; the test keeps the receiver to read the
  // outcome.
  core::DeletionTicket ticket;
  core::DeletionReceiver receiver;
};
Deletion deletion() {
  auto [ticket, receiver] = core::DeletionTicket::make();
  return {std::move(ticket), std::move(receiver)};
}

// With execute false the request asks for the plan alone. Without a history nothing is saved
// before the deletion, and the work covers captures only.
persist::DeleteCaptures work(const core::DeletionTicket& ticket, bool execute,
                             core::CaptureDeletionScope scope = {core::CaptureDeletionScope::All{}},
                             std::optional<core::HistoryDocument> history = std::nullopt) {
  return {core::CaptureDeletionWork{"2026-12-13T10:00:00.000+00:00", std::move(history),
                                    std::move(scope), ticket, execute}};
}

TEST(StoreWorker, DeletionStopsAfterABatchWhoseIndexCouldNotBeSaved) {
  Worker worker;
  worker.store->plan = plan_of(600);
  worker.store->plan.oldest_created_at = "2026-01-01T00:00:00.000+00:00";
  worker.store->plan.newest_created_at = "2026-02-01T00:00:00.000+00:00";
  worker.store->plan.bytes = 123456;
  worker.store->plan.protected_kept = 3;
  // The plan of 600 is worked off as 0 to 256, 256 to 512 and 512 to 600. The index save fails in
  // the second batch, whose files are gone all the same: 512 count as deleted and the last 88 are
  // not attempted.
  worker.store->index_fails_at_batch = 1;
  auto [ticket, receiver] = deletion();
  // The core is told that the job is done despite the failed index, because the details reach the
  // command through the ticket.
  EXPECT_EQ(worker.serve(work(ticket, true)), PortOutcome::done());
  auto outcome = receiver.try_receive();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome,
            (core::CaptureDeletionOutcome{.root = "/cache/captures",
                                          .oldest_created_at = "2026-01-01T00:00:00.000+00:00",
                                          .newest_created_at = "2026-02-01T00:00:00.000+00:00",
                                          .images_planned = 600,
                                          .bytes = 123456,
                                          .protected_kept = 3,
                                          .deleted = 512,
                                          .not_attempted = 88,
                                          .store_reachable = true,
                                          .index_save_failed = true,
                                          .history_saved = true}));
  EXPECT_EQ(worker.store->executed,
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 256}, {256, 512}}));
  // The failed index save shows in the durability answer too, even though the report to the core
  // was done.
  EXPECT_FALSE(worker.durable());
}

TEST(StoreWorker, ABatchThatDoesNotCompleteCountsAsFailed) {
  Worker worker;
  worker.store->plan = plan_of(600);
  // The second batch throws before it can report, so its 256 records count as failed, next to 256
  // deleted and 88 not attempted.
  worker.store->throws_at_batch = 1;
  auto [ticket, receiver] = deletion();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(worker.serve(work(ticket, true, {core::CaptureDeletionScope::Ids{ids(0, 600)}})),
            PortOutcome::done());
  // An exception in a deletion batch is told through the outcome's numbers and adds no line to the
  // log, unlike one in a pin.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  auto outcome = receiver.try_receive();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->deleted, 256u);
  EXPECT_EQ(outcome->failed, 256u);
  EXPECT_EQ(outcome->not_attempted, 88u);
  EXPECT_FALSE(outcome->index_save_failed);
  // A list of ids is planned by its own store method, not by the one that takes a retention.
  EXPECT_EQ(worker.store->calls.front(), "plan 600 ids");
  EXPECT_TRUE(worker.durable());  // files that failed leave durability alone
}

TEST(StoreWorker, APreviewWithoutCaptureStore) {
  Worker::Options options;
  options.with_store = false;
  Worker worker(options);
  auto [ticket, receiver] = deletion();
  // The retention of 3 days has no effect here, since there is no store to plan with. The request
  // is still answered through the ticket, so the command does not wait in vain.
  EXPECT_EQ(worker.serve(work(ticket, false, {core::CaptureDeletionScope::OlderThan{{3, false}}})),
            PortOutcome::done());
  auto outcome = receiver.try_receive();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, core::CaptureDeletionOutcome{});  // store not reachable, nothing planned
}

TEST(StoreWorker, ADeletionNobodyHearsOfThatWentWrongIsReportedToTheCore) {
  Worker worker;
  worker.store->plan = plan_of(3);
  worker.store->files_fail = true;
  auto [ticket, receiver] = deletion();
  { core::DeletionReceiver gone = std::move(receiver); }
  // The receiver was destroyed in the block above, so the outcome cannot be delivered. As files
  // failed, the core gets the bad news instead; with a listener the same job would report done.
  EXPECT_EQ(worker.serve(work(ticket, true)),
            (PortOutcome{Kind::NotSaved,
                         "Tarnwick could not finish deleting from History. Some Drops or "
                         "screenshots may remain."}));
  // A plan alone that nobody hears of went right.
  EXPECT_EQ(worker.serve(work(ticket, false)), PortOutcome::done());
}

TEST(DeletionTicket, ItsLastCopyGoneUnansweredEndsTheWaitAndAnAnswerOutlivesIt) {
  auto [ticket, receiver] = deletion();
  {
    // Copies travel with the work; only the last one closes the queue.
    const persist::DeleteCaptures dropped = work(ticket, true);
    // Gives up the test's own copy first, so the one inside the dropped work is the last and
    // closes the queue at the end of the block.
    ticket = core::DeletionTicket();
  }
  // This receive blocks, so a copy left over anywhere would hang the test and not merely fail it.
  EXPECT_EQ(receiver.receive(), std::nullopt);

  auto [answered, listening] = deletion();
  EXPECT_TRUE(answered.answer(core::CaptureDeletionOutcome{}));
  // Drops the last copy after the answer is queued. The receiver still gets that answer and learns
  // of the closed queue on the next call.
  answered = core::DeletionTicket();
  EXPECT_EQ(listening.receive(), core::CaptureDeletionOutcome{});
  EXPECT_EQ(listening.receive(), std::nullopt);
}

TEST(StoreWorker, DeletionSavesTheHistoryFirstUnlessItWasUnreadable) {
  Worker saved;
  auto [ticket, receiver] = deletion();
  EXPECT_EQ(
      saved.serve(work(ticket, true, {core::CaptureDeletionScope::All{}}, one_record_history())),
      PortOutcome::done());
  EXPECT_TRUE(receiver.try_receive()->history_saved);
  EXPECT_NE(saved.data.read("history.json").find("cap-1"), std::string::npos);
  EXPECT_TRUE(saved.durable());

  Worker::Options options;
  options.unreadable.history = true;
  // The refused history does not stop the deletion: the captures are still planned, and the
  // outcome says that the history was not saved.
  Worker refused(options);
  refused.data.write("history.json", "{broken");
  auto [ticket2, receiver2] = deletion();
  EXPECT_EQ(
      refused.serve(work(ticket2, true, {core::CaptureDeletionScope::All{}}, one_record_history())),
      PortOutcome::done());  // the command heard of it
  EXPECT_FALSE(receiver2.try_receive()->history_saved);
  EXPECT_EQ(refused.data.read("history.json"), "{broken");
  EXPECT_EQ(refused.store->calls.front(), "plan all");
}

// --- documents beside capture jobs --------------------------------------------------------

// A capture job under way (here the start-up sweep, which on a large capture index runs
// long) does not keep the document saves queued after it waiting: they are written and
// answered at its next step, in their order. A deletion taken meanwhile saves the history
// it carries at once, so a later history save still ends up on disk; its captures, and
// the durability question, wait for the sweep.
TEST(StoreWorker, DocumentSavesQueuedDuringACaptureJobAreWrittenAtItsNextStep) {
  Worker worker;
  // Differs from the deletion's history in its capture id, so the file shows which of the two was
  // written last.
  core::HistoryDocument later = one_record_history();
  later.records[0].capture_ids = {"cap-later"};
  Deletion d = deletion();
  // Queues four requests while the sweep is in its first step. The worker finds them before the
  // next one, when the job calls between_steps.
  worker.store->on_cleanup_start = [&] {
    const std::pair<core::PersistRequest, core::PortRequestToken> queued[] = {
        {persist::SaveSettings{}, 2},
        {work(d.ticket, true, {core::CaptureDeletionScope::All{}}, one_record_history()), 3},
        {persist::SaveHistory{later}, 4},
        {persist::CheckDurability{}, 5},
    };
    for (const auto& [request, token] : queued) {
      ASSERT_EQ(worker.requests->try_send({request, token, 0}), support::TrySend::Sent);
    }
  };
  // Read at the inventory, the step after the queueing. It stays false if the settings wait for
  // the whole sweep.
  bool settings_before_inventory = false;
  worker.store->on_inventory = [&] {
    settings_before_inventory = worker.data.exists("settings.json");
  };

  worker.send(persist::StartupSweep{"2026-12-13T10:00:00.000+00:00", {}}, 1);
  std::vector<core::PortRequestToken> order;
  for (int i = 0; i < 5; ++i) {
    Report report = worker.next();
    EXPECT_EQ(report.outcome, PortOutcome::done())
        << report.token << ": " << report.outcome.message;
    order.push_back(report.token);
  }
  // The settings save 2 and the history save 4 are reported between the sweep's steps, then the
  // sweep 1 itself. The deletion 3 and the durability question 5 had joined the waiting line and
  // follow in that order.
  EXPECT_EQ(order, (std::vector<core::PortRequestToken>{2, 4, 1, 3, 5}));
  EXPECT_TRUE(settings_before_inventory);
  // The deletion wrote its history when it was taken, before request 4. Written only at its turn,
  // after the sweep, it would have replaced the later document with the older one.
  EXPECT_NE(worker.data.read("history.json").find("cap-later"), std::string::npos);
  auto outcome = d.receiver.try_receive();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->history_saved);
}

// A save whose file went into place is told as saved, whatever became of the flush of its
// folder afterwards; that it may not survive a power loss is said, and the run is no
// longer durable.
TEST(StoreWorker, ASaveWhoseFolderWasNotFlushedIsToldAsSaved) {
  core::Settings settings;
  // Flipped away from the default, so the text looked for in the file cannot come from default
  // settings.
  settings.sort_recent_first = !settings.sort_recent_first;
  core::AliasesDocument aliases;
  // A key outside the known designations, which also shows that such entries are written back.
  aliases.other["fromANewerVersion"] = support::Json(1);
  core::LastTargetRecord target;
  target.descriptor.key = core::SessionKey{core::Transport::Tmux, "tmux:s:%3"};
  target.display.title = "main";
  const core::LastTargetDocument last_target = target;
  // The dereference relies on 2 being a valid slot number.
  const core::SessionSlotsDocument slots = {
      core::SessionSlotRecord{*core::SlotNumber::try_from(2), target}};
  struct Case {
    const char* file;
    core::PersistRequest request;
    std::string_view saved;  // what the file holds only after this save
  };
  const Case cases[] = {
      // The save the user changes a setting with: before, told "not saved to disk".
      {"settings.json", persist::SaveSettings{settings}, "\"sortRecentFirst\": false"},
      // The agent designations take the same path without a refusal at start.
      {"aliases.json", persist::SaveAliases{aliases}, "fromANewerVersion"},
      // The three documents of a Drop share one save routine.
      {"last-target.json", persist::SaveLastTarget{last_target}, "tmux:s:%3"},
      {"session-slots.json", persist::SaveSessionSlots{slots}, "tmux:s:%3"},
      {"history.json", persist::SaveHistory{one_record_history()}, "cap-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Here the rename succeeds and the flush of the folder fails with an input/output error, the
    // step that StorageError::only_flush_failed() recognises.
    testing::UnflushableFolder fs;
    Worker::Options options;
    options.fs = &fs;
    Worker worker(options);
    EXPECT_EQ(worker.serve(c.request),
              (PortOutcome{Kind::SavedNotFlushed,
                           "Tarnwick saved " + std::string(c.file) +
                               ", but could not flush the data folder to disk afterwards: " +
                               std::make_error_code(std::errc::io_error).message() + "."}));
    // The message alone could be wrong, so the file itself has to hold the new content.
    EXPECT_NE(worker.data.read(c.file).find(c.saved), std::string::npos)
        << worker.data.read(c.file);
    EXPECT_FALSE(worker.durable());
  }

  // A deletion's history likewise counts as saved.
  testing::UnflushableFolder fs;
  Worker::Options options;
  options.fs = &fs;
  Worker worker(options);
  auto [ticket, receiver] = deletion();
  // The plain saves above answer SavedNotFlushed, but a deletion reports done: its outcome tells
  // the command that the history was saved, and the missing flush shows in the durability answer
  // alone.
  EXPECT_EQ(
      worker.serve(work(ticket, true, {core::CaptureDeletionScope::All{}}, one_record_history())),
      PortOutcome::done());
  EXPECT_TRUE(receiver.try_receive()->history_saved);
  EXPECT_FALSE(worker.durable());
}

// The durability question taken between the steps of a capture job, with nothing else
// waiting, is answered after that job: the job's later capture-index save fails here, and
// the answer has to say so.
TEST(StoreWorker, TheDurabilityQuestionWaitsForTheCaptureJobInHand) {
  Worker worker;
  // The first batch leaves more to do, and the second ends the index with a failed save. The
  // failure thus comes well after the question is queued in the first step.
  worker.store->batches = {batch({"a.png"}, false, false, {1, 0}), batch({}, true, true)};
  // No other job is waiting at that moment, so it is the job in hand that sends the question to
  // the waiting line.
  worker.store->on_cleanup_start = [&] {
    ASSERT_EQ(worker.requests->try_send({persist::CheckDurability{}, 2, 0}),
              support::TrySend::Sent);
  };

  worker.send(persist::StartupSweep{"2026-12-13T10:00:00.000+00:00", {}}, 1);
  const Report sweep = worker.next();
  const Report durability = worker.next();
  EXPECT_EQ(sweep.token, 1u);
  EXPECT_EQ(sweep.outcome.kind, Kind::CleanupIncomplete) << sweep.outcome.message;
  EXPECT_EQ(durability.token, 2u);
  // Answered when it was taken, the question would have been told that the run is durable, as the
  // index save had not failed yet.
  EXPECT_EQ(durability.outcome, (PortOutcome{Kind::NotSaved, std::string(kDurability)}));
}

}  // namespace
}  // namespace tarnwick::persistence
