// The capture store's looks at the files of External captures, with the looks at one
// folder held on their threads, as a network share that stopped answering holds them:
// every reading answers unreachable by the look deadline, a file has at most one look
// out, the store's other work goes on meanwhile, and once the share answers the file is
// looked at again.

#include "src/capture_store/outside_looks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include "src/capture_store/capture_store.hpp"
#include "src/capture_store/store_fixture.hpp"

namespace tarnwick::capture_store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::ContextBundleAvailability;
using ExportKind = CaptureExportError::Kind;
using testing::record_json;

// The looks at files under `folder` wait until the share answers; every look is counted
// by its path. What the looks' threads touch is shared: they may outlive the test.
struct HeldShare {
  explicit HeldShare(fs::path folder) : folder(std::move(folder)) {}

  std::function<void(const std::string&)> hook() {
    return [held = folder.string() + "/", answered = answered,
            counts = counts](const std::string& path) {
      {
        std::lock_guard lock(counts->mutex);
        ++counts->looks[path];
      }
      if (path.starts_with(held)) answered.wait();
    };
  }
  // Lets every held look go on.
  void release() {
    if (!released) answer.set_value();
    released = true;
  }
  int looks_at(const fs::path& path) const {
    std::lock_guard lock(counts->mutex);
    return counts->looks[path.string()];
  }

  struct Counts {
    std::mutex mutex;
    std::map<std::string, int> looks;
  };
  fs::path folder;
  bool released = false;
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
};

// A store whose index names screenshots on the held share and in a folder that answers,
// with a short look deadline.
class OutsideLooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(share.folder);
    fs::create_directories(local());
    for (const char* name : {"a.png", "b.png"}) std::ofstream(share.folder / name) << "shot";
    std::ofstream(local() / "c.png") << "local";
    fixture.write_capture("internal.png");
    fixture.write_index(
        record_json("internal", "internal.png", "t") + "," +
        record_json("held-a", (share.folder / "a.png").string(), "t", "External") + "," +
        record_json("held-b", (share.folder / "b.png").string(), "t", "External") + "," +
        // A second record of the same file, taken at another time.
        record_json("held-a-again", (share.folder / "a.png").string(), "u", "External") + "," +
        record_json("local", (local() / "c.png").string(), "t", "External"));
    fixture.outside_look_deadline = 1s;
    fixture.before_outside_look = share.hook();
    // Each folder a disk of its own: the share, and a folder that answers.
    fixture.outside_disk_of = [](const std::string& path) {
      return fs::path(path).parent_path().string();
    };
    fixture.open();
  }
  void TearDown() override { share.release(); }

  fs::path local() const { return fixture.root() / "Local"; }
  CaptureStore& store() { return fixture.store(); }

  // Waits until a look at `path` is taken again once the share answered; false after ten
  // seconds.
  bool looked_at_again(const std::string& id, const fs::path& path, int before) {
    for (int i = 0; i < 500; ++i) {
      if (store().prepare_export(id) && share.looks_at(path) > before) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  testing::StoreFixture fixture;
  HeldShare share{fixture.root() / "Share"};
};

TEST_F(OutsideLooksTest, EveryReadingOfAHeldFileAnswersUnreachable) {
  auto exported = store().prepare_export("held-a");
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error().kind, ExportKind::Unreachable);
  auto prepared = store().prepare_preview("held-a");
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().kind, ExportKind::Unreachable);
  auto read = store().read_preview("held-a");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, PreviewReadFailure::Kind::Lookup);
  EXPECT_EQ(read.error().lookup.kind, ExportKind::Unreachable);
  EXPECT_EQ(store().context_bundle_item("held-a").availability,
            ContextBundleAvailability::Unreachable);
}

// The first ask waits for the look until the deadline; every later ask about that file,
// by whatever reading, is answered without another look while the first is out.
TEST_F(OutsideLooksTest, AHeldFileHasOneLookOutWhateverIsAsked) {
  EXPECT_EQ(store().prepare_export("held-a").error().kind, ExportKind::Unreachable);
  for (int ask = 0; ask < 10; ++ask) {
    EXPECT_EQ(store().prepare_preview("held-a").error().kind, ExportKind::Unreachable);
    EXPECT_EQ(store().read_preview("held-a").error().lookup.kind, ExportKind::Unreachable);
    EXPECT_EQ(store().context_bundle_item("held-a-again").availability,
              ContextBundleAvailability::Unreachable);
  }
  EXPECT_EQ(share.looks_at(share.folder / "a.png"), 1);
}

// The list of a Drop's images looks at each file once, all at once: the files on the
// held share cost it one deadline together, and the others are answered as they are.
TEST_F(OutsideLooksTest, ABundleLooksAtEachFileOnceAndAllAtOnce) {
  const auto items = store().context_bundle_items(
      {"held-a", "internal", "held-b", "held-a-again", "local", "cap-unknown", "held-a"});
  const std::vector<ContextBundleAvailability> expected = {
      ContextBundleAvailability::Unreachable, ContextBundleAvailability::Available,
      ContextBundleAvailability::Unreachable, ContextBundleAvailability::Unreachable,
      ContextBundleAvailability::Available,   ContextBundleAvailability::UnknownCapture,
      ContextBundleAvailability::Unreachable,
  };
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].availability, expected[i]) << i << " " << items[i].capture_id;
  }
  EXPECT_EQ(share.looks_at(share.folder / "a.png"), 1);
  EXPECT_EQ(share.looks_at(share.folder / "b.png"), 1);
  EXPECT_EQ(share.looks_at(local() / "c.png"), 1);
}

// Once a look on a disk is late, the other files of that disk are answered unreachable
// at once, without a look of their own, while another disk answers as before; once the
// share answers, its files are looked at again.
TEST_F(OutsideLooksTest, ALateLookAnswersTheOtherFilesOfItsDiskAtOnce) {
  EXPECT_EQ(store().prepare_export("held-a").error().kind, ExportKind::Unreachable);
  EXPECT_EQ(store().prepare_export("held-b").error().kind, ExportKind::Unreachable);
  EXPECT_EQ(store().read_preview("held-b").error().lookup.kind, ExportKind::Unreachable);
  EXPECT_EQ(store().context_bundle_item("held-b").availability,
            ContextBundleAvailability::Unreachable);
  EXPECT_EQ(share.looks_at(share.folder / "b.png"), 0);
  EXPECT_EQ(store().prepare_export("local").value().path, local() / "c.png");

  share.release();
  EXPECT_TRUE(looked_at_again("held-b", share.folder / "b.png", 0));
  EXPECT_EQ(store().read_preview("held-b").value().bytes, "shot");
}

// The number of this process's threads named `name`.
std::size_t threads_named(const std::string& name) {
  std::size_t count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// Recent Drops of 300 Drops of three screenshots each, all on a share that stopped
// answering, read again and again, and each Drop's images asked for on their own as a
// resend or a preview asks: the share holds no more threads than one disk may have, and
// after the first deadline every answer comes at once. The disks are the mounts of this
// process's own mount table, as in the running program.
TEST(OutsideLooks, AShareThatStoppedAnsweringHoldsAHandfulOfThreads) {
  testing::StoreFixture fixture;
  HeldShare share(fixture.root() / "Share");
  fs::create_directories(share.folder);
  std::string records;
  std::vector<std::string> ids;
  for (int i = 0; i < 900; ++i) {
    const std::string id = "shot-" + std::to_string(i);
    const fs::path file = share.folder / (id + ".png");
    std::ofstream(file) << "shot";
    if (!records.empty()) records += ",";
    records += record_json(id, file.string(), "t", "External");
    ids.push_back(id);
  }
  fixture.write_index(records);
  fixture.outside_look_deadline = 500ms;
  fixture.before_outside_look = share.hook();
  fixture.open();

  const std::size_t before = threads_named("tarnwick-look");
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    for (const auto& item : fixture.store().context_bundle_items(ids)) {
      ASSERT_EQ(item.availability, ContextBundleAvailability::Unreachable) << item.capture_id;
    }
    for (std::size_t i = 0; i < ids.size(); i += 3) {
      for (const auto& item :
           fixture.store().context_bundle_items({ids[i], ids[i + 1], ids[i + 2]})) {
        ASSERT_EQ(item.availability, ContextBundleAvailability::Unreachable) << item.capture_id;
      }
    }
  }
  EXPECT_LE(threads_named("tarnwick-look"), before + kOutsideLooksPerDisk);
  share.release();
}

// Three slow files of one list: each look waits until all three have started. Looked
// at one after another, the first would wait for looks never started and miss the
// deadline.
TEST(OutsideLooks, TheLooksOfOneListAreStartedBeforeAnyIsWaitedFor) {
  testing::StoreFixture fixture;
  const fs::path folder = fixture.root() / "Slow";
  fs::create_directories(folder);
  std::string records;
  std::vector<std::string> ids;
  for (const char* name : {"x", "y", "z"}) {
    std::ofstream(folder / (std::string(name) + ".png")) << "shot";
    if (!records.empty()) records += ",";
    records += record_json(name, (folder / (std::string(name) + ".png")).string(), "t", "External");
    ids.push_back(name);
  }
  fixture.write_index(records);
  auto all_started = std::make_shared<std::latch>(3);
  fixture.outside_look_deadline = 10s;
  fixture.before_outside_look = [all_started](const std::string&) {
    all_started->count_down();
    all_started->wait();
  };
  fixture.open();
  for (const auto& item : fixture.store().context_bundle_items(ids)) {
    EXPECT_EQ(item.availability, ContextBundleAvailability::Available) << item.capture_id;
  }
}

// Every reading lets go of the index before it looks: here each look asks the index
// itself, as any other caller may while a look is out, and the reading answers at once.
// A reading that kept the index through its look would wait for a look that waits for
// the index, until the deadline gave the file up as unreachable.
TEST(OutsideLooks, EveryReadingLeavesTheIndexFreeWhileItsLookIsOut) {
  struct Case {
    const char* why;
    std::function<bool(CaptureStore&)> available;
  };
  const Case cases[] = {
      // Copy path and Reveal check the file first.
      {"prepare_export",
       [](CaptureStore& store) { return store.prepare_export("shot").has_value(); }},
      // A preview's check before its bytes are read.
      {"prepare_preview",
       [](CaptureStore& store) { return store.prepare_preview("shot").has_value(); }},
      // The preview's bytes.
      {"read_preview", [](CaptureStore& store) { return store.read_preview("shot").has_value(); }},
      // The availability of a Drop's image.
      {"context_bundle_item",
       [](CaptureStore& store) {
         return store.context_bundle_item("shot").availability ==
                ContextBundleAvailability::Available;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::StoreFixture fixture;
    const fs::path shot = fixture.root() / "Pictures" / "shot.png";
    fs::create_directories(shot.parent_path());
    std::ofstream(shot) << "shot";
    fixture.write_index(record_json("shot", shot.string(), "t", "External"));
    // Long enough that a reading given up at its deadline is told from one answered.
    fixture.outside_look_deadline = 10s;
    // The look's thread may outlive the test when the reading holds the index.
    auto opened = std::make_shared<std::weak_ptr<CaptureStore>>();
    fixture.before_outside_look = [opened](const std::string&) {
      if (auto store = opened->lock())
        store->with_index([](const auto& all) { return all.size(); });
    };
    fixture.open();
    *opened = fixture.shared_store();
    EXPECT_TRUE(c.available(fixture.store()));
  }
}

// While a look is out, the index is free: captures are stored, listed and read.
TEST_F(OutsideLooksTest, TheStoreWorksOnWhileALookIsOut) {
  auto held = std::async(std::launch::async, [&] { return store().prepare_preview("held-b"); });
  while (share.looks_at(share.folder / "b.png") == 0) std::this_thread::sleep_for(1ms);
  auto stored = store().store_capture("new capture");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(store().read_preview(stored->id).value().bytes, "new capture");
  EXPECT_EQ(store().prepare_export("local").value().path, local() / "c.png");
  EXPECT_EQ(held.get().error().kind, ExportKind::Unreachable);
}

// Once the share answers, the look that was out returns and the file is looked at anew.
TEST_F(OutsideLooksTest, OnceTheShareAnswersTheFileIsLookedAtAgain) {
  EXPECT_EQ(store().prepare_export("held-a").error().kind, ExportKind::Unreachable);
  share.release();
  EXPECT_TRUE(looked_at_again("held-a", share.folder / "a.png", 1));
  EXPECT_EQ(store().read_preview("held-a").value().bytes, "shot");
  EXPECT_EQ(store().context_bundle_item("held-a").availability,
            ContextBundleAvailability::Available);
}

// A screenshot on the held share is not registered, and the walk that asked is not held;
// once the share answers it registers.
TEST_F(OutsideLooksTest, AScreenshotThatDoesNotAnswerIsNotRegistered) {
  const std::string shot = (share.folder / "new.png").string();
  std::ofstream(shot) << "new";
  const std::size_t records = store().with_index([](const auto& all) { return all.size(); });
  auto registered = store().register_external_blocking(shot, "2026-03-04T05:00:00.000+00:00");
  ASSERT_FALSE(registered.has_value());
  EXPECT_EQ(registered.error().kind, ExternalRegistrationError::Kind::Unreachable);
  EXPECT_EQ(registered.error().message(), "Unreachable");
  EXPECT_EQ(store().register_external_blocking(shot, "2026-03-04T05:00:00.000+00:00").error().kind,
            ExternalRegistrationError::Kind::Unreachable);
  EXPECT_EQ(share.looks_at(shot), 1);
  EXPECT_EQ(store().with_index([](const auto& all) { return all.size(); }), records);

  share.release();
  bool done = false;
  for (int i = 0; i < 500 && !done; ++i) {
    done = store().register_external_blocking(shot, "2026-03-04T05:00:00.000+00:00").has_value();
    if (!done) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tarnwick::capture_store
