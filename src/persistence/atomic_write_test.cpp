/*
 * Checks that saving a document leaves either the complete old file or the complete new one, and
 * that the reader accepts what the writer produced. Tests call atomic_write on a TestDataDir of
 * their own, then compare raw bytes, the loaded document and the list of temporary files. Failures
 * come from FaultyFileSystem, passed as the last argument: it forwards to the real port, breaks
 * one chosen step and counts creates and directory opens. TinyFile is a second document kind with
 * a small bound, so that the size limit can be met to the byte.
 */
#include "src/persistence/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <utility>

#include "src/persistence/remote_staging_index.hpp"
#include "src/persistence/test_data_dir.hpp"
#include "src/persistence/versioned_document.hpp"

namespace tarnwick::persistence {
namespace {

using testing::TestDataDir;
constexpr std::string_view kIndexFileName = RemoteStagingIndexFile::kFileName;

// One host with one entry staged at 1. Indexes made with "old" and "new" differ in the folder name
// alone and have the same length, so a test has to compare content, not size, to tell them apart.
RemoteStagingIndex index_with(std::string dir) {
  RemoteStagingIndex index;
  index.hosts["host"].push_back({std::move(dir), 1});
  return index;
}

// The real file system with one step made to fail, recording what was asked of it.
class FaultyFileSystem : public FileSystemPort {
 public:
  // None makes no step fail, which leaves the counters and name_collisions usable on their own.
  enum class Step { None, Directory, CreateTemp, WriteTemp, SyncTemp, Rename, SyncDirectory };
  explicit FaultyFileSystem(Step failing) : failing_(failing) {}

  // Both counters go up before the call is answered, so calls that then fail are counted too.
  int directory_opens = 0;
  int creates = 0;
  int name_collisions = 0;  // this many creates report the name as taken first

  std::error_code still_there(int folder) override {
    if (failing_ == Step::Directory) return fault();
    return FileSystemPort::still_there(folder);
  }
  support::Result<int, std::error_code> create_exclusive(int folder, const std::string& name,
                                                         mode_t mode) override {
    ++creates;
    // Collisions are used up before the CreateTemp fault is looked at, and nothing is created for
    // them. With 3 set, calls one to three report file_exists and the fourth reaches the real
    // port.
    if (name_collisions > 0) {
      --name_collisions;
      return support::unexpected(std::make_error_code(std::errc::file_exists));
    }
    if (failing_ == Step::CreateTemp) return support::unexpected(fault());
    return FileSystemPort::create_exclusive(folder, name, mode);
  }
  std::error_code write_all(int fd, std::string_view bytes) override {
    if (failing_ == Step::WriteTemp) {
      // A partial write before the failure.
      (void)FileSystemPort::write_all(fd, bytes.substr(0, bytes.size() / 2));
      // The half already written stays in the temporary file, so a writer that went on to rename
      // after this error would put a cut-off document in place.
      return fault();
    }
    return FileSystemPort::write_all(fd, bytes);
  }
  std::error_code sync(int fd) override {
    // The temporary file and the folder are flushed through the same call, so the descriptor last
    // handed out by open_directory is what tells the two apart.
    bool is_directory = fd == last_directory_fd_;
    if ((failing_ == Step::SyncTemp && !is_directory) ||
        (failing_ == Step::SyncDirectory && is_directory)) {
      return fault();
    }
    return FileSystemPort::sync(fd);
  }
  std::error_code rename(int folder, const std::string& from, const std::string& to) override {
    if (failing_ == Step::Rename) return fault();
    return FileSystemPort::rename(folder, from, to);
  }
  support::Result<int, std::error_code> open_directory(int folder) override {
    ++directory_opens;
    auto fd = FileSystemPort::open_directory(folder);
    // Recorded on success alone; after a failed open there is no descriptor to recognise later.
    if (fd) last_directory_fd_ = *fd;
    return fd;
  }

 private:
  static std::error_code fault() { return std::make_error_code(std::errc::io_error); }
  Step failing_;
  // No valid descriptor is -1, so until a folder has been opened each sync counts as one of the
  // temporary file.
  int last_directory_fd_ = -1;
};

TEST(AtomicWriteTest, WritesTheEnvelopeAsPrettyJsonByteForByte) {
  TestDataDir data;
  RemoteStagingIndex index;
  // The hosts go in as zeta, then alpha, and are expected back sorted by name, while the entries
  // of one host keep the order they were given. The negative time shows that stagedAt is written
  // signed.
  index.hosts["zeta"] = {{"tarnwick-b", -86400}, {"tarnwick-a", 1700000000}};
  index.hosts["alpha"] = {};

  ASSERT_TRUE(atomic_write::save<RemoteStagingIndexFile>(data.dir(), index, DirectoryFlush::Skip));

  EXPECT_EQ(data.read(kIndexFileName),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"hosts\": {\n"
            "    \"alpha\": [],\n"
            "    \"zeta\": [\n"
            "      {\n"
            "        \"dir\": \"tarnwick-b\",\n"
            "        \"stagedAt\": -86400\n"
            "      },\n"
            "      {\n"
            "        \"dir\": \"tarnwick-a\",\n"
            "        \"stagedAt\": 1700000000\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}\n");
  struct stat info {};
  ASSERT_EQ(::stat(data.file(kIndexFileName).c_str(), &info), 0);
  // The mask keeps the set-id and sticky bits as well as the nine permission bits, so the mode has
  // to be exactly read and write for the owner.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(data.temp_files().empty());

  // Reading back through the loader shows that the bytes above are also a form the reader accepts
  // without recovery.
  auto load = read::load<RemoteStagingIndexFile>(data.dir());
  ASSERT_TRUE(load);
  EXPECT_EQ(load->status, LoadStatus::loaded());
  EXPECT_EQ(load->document, index);
}

struct FaultCase {
  std::string name;
  FaultyFileSystem::Step step;
  // Directory means the folder itself was refused; File means one operation on the document
  // failed, and the operation and file name of the error then count too.
  StorageError::Kind kind;
  StorageOperation operation;
  // True for a failure after the rename: the save reports an error although the new document can
  // already be read.
  bool new_content_in_place;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class AtomicWriteFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Whatever step fails, the document holds the old content or the new one, never a mix,
// and no temporary file is left behind.
TEST_P(AtomicWriteFaultTest, LeavesOldOrNewContentAndNoTemporaryFile) {
  TestDataDir data;
  // This first save uses the real file system, so there is a complete old document for the failing
  // save to threaten.
  ASSERT_TRUE(atomic_write::save<RemoteStagingIndexFile>(data.dir(), index_with("old"),
                                                         DirectoryFlush::Flush));
  const std::string old_bytes = data.read(kIndexFileName);
  FaultyFileSystem fs(GetParam().step);

  auto saved = atomic_write::save<RemoteStagingIndexFile>(data.dir(), index_with("new"),
                                                          DirectoryFlush::Flush, fs);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, GetParam().kind);
  // A Directory case has a value-initialised operation as filler, so the operation and file name
  // are compared for File errors alone.
  if (GetParam().kind == StorageError::Kind::File) {
    EXPECT_EQ(saved.error().operation, GetParam().operation);
    EXPECT_EQ(saved.error().file_name, kIndexFileName);
  }
  auto load = read::load<RemoteStagingIndexFile>(data.dir());
  ASSERT_TRUE(load);
  EXPECT_EQ(load->status, LoadStatus::loaded());
  // With SyncDirectory the rename has already happened, so "new" is expected; in the five other
  // cases the document must still be "old".
  EXPECT_EQ(load->document, index_with(GetParam().new_content_in_place ? "new" : "old"));
  if (!GetParam().new_content_in_place) {
    // Stricter than the comparison of documents above: a file rewritten with equal content but
    // another layout would fail here.
    EXPECT_EQ(data.read(kIndexFileName), old_bytes);
  }
  EXPECT_TRUE(data.temp_files().empty());
}

using Step = FaultyFileSystem::Step;
// Each case name becomes the end of a test name, as in
// "Steps/AtomicWriteFaultTest.LeavesOldOrNewContentAndNoTemporaryFile/Rename", so it has to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, AtomicWriteFaultTest,
    ::testing::Values(
        FaultCase{"Directory", Step::Directory, StorageError::Kind::Directory, {}, false},
        FaultCase{"CreateTemp", Step::CreateTemp, StorageError::Kind::File,
                  StorageOperation::CreateTemp, false},
        FaultCase{"WriteTemp", Step::WriteTemp, StorageError::Kind::File,
                  StorageOperation::WriteTemp, false},
        FaultCase{"SyncTemp", Step::SyncTemp, StorageError::Kind::File, StorageOperation::SyncTemp,
                  false},
        FaultCase{"Rename", Step::Rename, StorageError::Kind::File, StorageOperation::Rename,
                  false},
        FaultCase{"SyncDirectory", Step::SyncDirectory, StorageError::Kind::File,
                  StorageOperation::SyncDirectory, true}),
    [](const auto& info) { return info.param.name; });

TEST(AtomicWriteTest, DrawsAnotherNameWhenTheTemporaryNameIsTaken) {
  TestDataDir data;
  FaultyFileSystem fs(Step::None);
  fs.name_collisions = 3;
  ASSERT_TRUE(atomic_write::write_bytes(data.dir(), "a.json", "{}\n", DirectoryFlush::Skip, fs));
  // Three refused names and the one that was free.
  EXPECT_EQ(fs.creates, 4);
  EXPECT_EQ(data.read("a.json"), "{}\n");
}

TEST(AtomicWriteTest, GivesUpWhenNoFreeTemporaryNameIsFound) {
  TestDataDir data;
  FaultyFileSystem fs(Step::None);
  // Has to stay above the number of names the writer tries; were the writer to try more than 1000,
  // the collisions would run out and the save would succeed.
  fs.name_collisions = 1000;
  auto saved = atomic_write::write_bytes(data.dir(), "a.json", "{}\n", DirectoryFlush::Skip, fs);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().operation, StorageOperation::CreateTemp);
  EXPECT_FALSE(data.exists("a.json"));
}

TEST(AtomicWriteTest, FlushesTheDirectoryOnlyWhenAsked) {
  TestDataDir data;
  FaultyFileSystem skipping(Step::None);
  ASSERT_TRUE(atomic_write::write_bytes(data.dir(), "a.json", "1", DirectoryFlush::Skip, skipping));
  EXPECT_EQ(skipping.directory_opens, 0);
  // A second object starts its count at zero, so the 1 below belongs to the flushing save alone.
  FaultyFileSystem flushing(Step::None);
  ASSERT_TRUE(
      atomic_write::write_bytes(data.dir(), "a.json", "2", DirectoryFlush::Flush, flushing));
  EXPECT_EQ(flushing.directory_opens, 1);
}

TEST(AtomicWriteTest, AFolderAtTheDocumentPathFailsTheRenameAndLeavesNoTemporaryFile) {
  TestDataDir data;
  // rename does not put a regular file in the place of a folder, so the save gets as far as its
  // last step before the flush with a temporary file already made.
  std::filesystem::create_directories(data.file("a.json") / "inner");
  auto saved = atomic_write::write_bytes(data.dir(), "a.json", "{}", DirectoryFlush::Flush);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().operation, StorageOperation::Rename);
  EXPECT_TRUE(std::filesystem::is_directory(data.file("a.json")));
  EXPECT_TRUE(data.temp_files().empty());
}

// The folder written to is the one opened, the one whose lock the run holds: a folder
// that takes its place at the same path gets nothing, and a removed one is not made again
// (the made one would hold no lock).
TEST(AtomicWriteTest, WritesOnlyInTheFolderItOpened) {
  TestDataDir data;
  const auto away = data.root() / "away";
  // An open descriptor follows a folder through a rename, so data.dir() now refers to "away" while
  // data.path() names nothing until the next line.
  std::filesystem::rename(data.path(), away);
  std::filesystem::create_directory(data.path());
  ASSERT_TRUE(atomic_write::write_bytes(data.dir(), "a.json", "{}", DirectoryFlush::Flush));
  // The file turns up under the moved folder, which shows that the write went through the
  // descriptor and not through the path.
  EXPECT_TRUE(std::filesystem::exists(away / "a.json"));
  EXPECT_FALSE(data.exists("a.json"));

  // The descriptor is still open but its folder no longer has a name. The save has to report that,
  // not fall back on the new folder at the old path.
  std::filesystem::remove_all(away);
  auto saved = atomic_write::write_bytes(data.dir(), "b.json", "{}", DirectoryFlush::Flush);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, StorageError::Kind::Directory);
  EXPECT_EQ(saved.error().code, std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(saved.error().display(),
            "the data folder was removed while Tarnwick was running, so nothing is "
            "saved until Tarnwick starts again and makes it anew");
  EXPECT_FALSE(std::filesystem::exists(away));
  EXPECT_FALSE(data.exists("b.json"));
}

// A kind written on one line whose reader takes at most 48 bytes; its document is its
// body.
struct TinyFile {
  using Document = support::Json;
  static constexpr std::string_view kFileName = "tiny.json";
  // The bound counts the whole file, envelope and line feed included: 27 bytes around the text
  // leave room for 21.
  static constexpr std::size_t kMaxBytes = 48;
  static constexpr DocumentLayout kLayout = DocumentLayout::Compact;
  static support::Json default_document() { return support::Json::object(); }
  static support::Result<support::Json, StorageError> migrate(std::uint32_t found,
                                                              support::Json value) {
    return migrate_current_only(kFileName, found, std::move(value));
  }
  // The body passes through unchanged in both directions, so what these tests see of the envelope
  // is the work of the shared reader and writer.
  static support::JsonResult<support::Json> read_body(const support::Json& body) { return body; }
  static support::Json write_body(const support::Json& body) { return body; }
};

// `{"schemaVersion":1,"a":"` and `"}` with the line feed: 27 bytes around the text.
support::Json tiny_document(std::size_t text_bytes) {
  return support::Json{{"a", std::string(text_bytes, 'x')}};
}

TEST(AtomicWriteTest, WritesACompactKindOnOneLine) {
  TestDataDir data;
  // The document carries a schemaVersion of its own, 7. The expected line has the envelope's 1 in
  // first place and no 7, so a body cannot override the version; b stays ahead of a, as inserted.
  support::Json document = {{"b", {1, 2}}, {"a", {{"c", "d"}}}, {"schemaVersion", 7}};
  ASSERT_TRUE(atomic_write::save<TinyFile>(data.dir(), document, DirectoryFlush::Skip));
  EXPECT_EQ(data.read("tiny.json"), "{\"schemaVersion\":1,\"b\":[1,2],\"a\":{\"c\":\"d\"}}\n");
  // render gives the same bytes that save puts in the file, line feed included.
  EXPECT_EQ(atomic_write::render<TinyFile>(document), data.read("tiny.json"));
}

// What the writer writes, the reader reads: a document one byte larger than the kind's
// bound is refused, and the file keeps what it held.
TEST(AtomicWriteTest, NeverWritesADocumentLargerThanItsKindReads) {
  // 27 + 21 = 48 bytes is exactly the bound and fits; 27 + 22 = 49 is one too many.
  for (std::size_t text_bytes : {21, 22}) {
    const bool fits = text_bytes == 21;
    SCOPED_TRACE(text_bytes);
    TestDataDir data;
    // A small document goes in first, 28 bytes long, so that the refused save has something to
    // preserve.
    ASSERT_TRUE(atomic_write::save<TinyFile>(data.dir(), tiny_document(1), DirectoryFlush::Skip));
    const std::string before = data.read("tiny.json");

    auto saved =
        atomic_write::save<TinyFile>(data.dir(), tiny_document(text_bytes), DirectoryFlush::Skip);
    auto rendered = atomic_write::render<TinyFile>(tiny_document(text_bytes));

    EXPECT_EQ(saved.has_value(), fits);
    EXPECT_EQ(rendered.has_value(), fits);
    if (fits) {
      EXPECT_EQ(data.read("tiny.json").size(), TinyFile::kMaxBytes);
      auto load = read::load<TinyFile>(data.dir());
      ASSERT_TRUE(load);
      EXPECT_EQ(load->status, LoadStatus::loaded());
      // tiny_document has no schemaVersion, so equality also shows that the reader takes the
      // envelope's version out again.
      EXPECT_EQ(load->document, tiny_document(text_bytes));
    } else {
      EXPECT_EQ(saved.error(), StorageError::too_large("tiny.json", TinyFile::kMaxBytes));
      // Both ways of producing the bytes apply the same bound and report it with the same error.
      EXPECT_EQ(rendered.error(), saved.error());
      EXPECT_EQ(data.read("tiny.json"), before);
    }
    EXPECT_TRUE(data.temp_files().empty());
  }
}

TEST(AtomicWriteTest, ADocumentThatIsNotAnObjectIsASerializeErrorAndWritesNothing) {
  TestDataDir data;
  auto saved =
      atomic_write::save<TinyFile>(data.dir(), support::Json::array(), DirectoryFlush::Skip);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, StorageError::Kind::Serialize);
  EXPECT_EQ(saved.error().file_name, "tiny.json");
  EXPECT_FALSE(data.exists("tiny.json"));
  EXPECT_TRUE(data.temp_files().empty());
}

// A document far larger than one piece of the sink reaches the file whole, and a write
// that fails in the middle leaves the old document.
TEST(AtomicWriteTest, StreamsALongDocumentInPieces) {
  TestDataDir data;
  std::string expected;
  // Builds the expected text while it writes, so the comparison needs no second generator. The
  // lines come to 2,108,890 bytes: 88,890 digits and 20,000 times 101 for the dots and the line
  // feed.
  auto produce = [&](DocumentSink& sink) {
    for (int i = 0; i < 20'000; ++i) {
      const std::string line = std::to_string(i) + std::string(100, '.') + "\n";
      sink.write(line);
      expected += line;
    }
  };
  // max_size() is used as a bound that the text cannot reach, so the size limit plays no part
  // here.
  ASSERT_TRUE(atomic_write::write_streamed(data.dir(), "long.txt", expected.max_size(), produce,
                                           DirectoryFlush::Skip));
  EXPECT_EQ(data.read("long.txt"), expected);

  FaultyFileSystem failing(FaultyFileSystem::Step::WriteTemp);
  // Keeps the first run's text and empties expected, because produce holds it by reference and
  // appends to it again in the failing run.
  const std::string written = std::exchange(expected, "");
  auto failed = atomic_write::write_streamed(data.dir(), "long.txt", expected.max_size(), produce,
                                             DirectoryFlush::Skip, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().operation, StorageOperation::WriteTemp);
  EXPECT_EQ(data.read("long.txt"), written);
  EXPECT_TRUE(data.temp_files().empty());
}

TEST(AtomicWriteTest, DiscardRemovesTheQueueAndItsBackups) {
  TestDataDir data;
  EXPECT_TRUE(atomic_write::discard(data.dir()));  // neither present
  data.write("telemetry-queue.json", "{}");
  data.write("telemetry-queue.json.bak", "{}");
  data.write("telemetry-queue.json.3.bak", "{}");
  // The copy of another document, which has to survive although it ends in ".bak" as well.
  data.write("settings.json.bak", "{}");
  EXPECT_TRUE(atomic_write::discard(data.dir()));
  EXPECT_FALSE(data.exists("telemetry-queue.json"));
  EXPECT_FALSE(data.exists("telemetry-queue.json.bak"));
  EXPECT_FALSE(data.exists("telemetry-queue.json.3.bak"));
  EXPECT_TRUE(data.exists("settings.json.bak"));

  // A folder with something in it cannot be removed as a file or as an empty folder, so the
  // removal itself fails.
  std::filesystem::create_directories(data.file("telemetry-queue.json") / "inner");
  auto blocked = atomic_write::discard(data.dir());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().operation, StorageOperation::Remove);
}

TEST(AtomicWriteTest, DiscardWithoutADataDirectoryFailsToFlushIt) {
  TestDataDir data;
  // Files that are not there are no failure, as the first call in the test above shows; with the
  // folder gone too, the error comes from the flush that follows.
  std::filesystem::remove_all(data.path());
  auto discarded = atomic_write::discard(data.dir());
  ASSERT_FALSE(discarded);
  EXPECT_EQ(discarded.error().operation, StorageOperation::SyncDirectory);
  EXPECT_EQ(discarded.error().file_name, "telemetry-queue.json");
}

}  // namespace
}  // namespace tarnwick::persistence
