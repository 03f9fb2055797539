/*
 * Writes files under a kind's name into a directory made for the test, loads them and compares the
 * status, the document, the notice and what is left on disk. The remote staging index is the usual
 * kind; two small kinds declared further down add a migration and a lower size bound. A recovery
 * must leave the same bytes under the backup name, while a read or backup error must leave the
 * entry where it was. LoadStatus compares all its fields, so an expected status also requires the
 * version numbers that do not apply to be zero.
 */
#include "src/persistence/versioned_document.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/persistence/atomic_write.hpp"
#include "src/persistence/remote_staging_index.hpp"
#include "src/persistence/test_data_dir.hpp"

namespace tarnwick::persistence {
namespace {

using testing::TestDataDir;
constexpr std::string_view kIndex = RemoteStagingIndexFile::kFileName;

// Keeps the table rows short. Only the kind and the corruption are set, so the version fields stay
// zero, as they must for the comparison with the loader's status.
LoadStatus corrupt(CorruptionKind kind) { return LoadStatus::recovered_from_corruption(kind); }

struct StatusCase {
  std::string name;
  std::string bytes;
  LoadStatus status;
};
// GoogleTest finds this by argument-dependent lookup when it describes a parameter. Without it a
// failure would show a raw dump of the struct instead of the case's name.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

// Holds no state: the test body creates its own directory for each row, so no backup of one case
// can take the name another case expects.
class LoadStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Every unusable file is moved, unchanged, to its backup name, the default document is
// used, and the notice names the file, the backup and the status.
TEST_P(LoadStatusTest, SetsTheFileAsideWithANotice) {
  TestDataDir data;
  data.write(kIndex, GetParam().bytes);

  auto load = read::load<RemoteStagingIndexFile>(data.dir());

  // Has to stop the test on failure, because the lines below dereference the result.
  ASSERT_TRUE(load) << load.error().display();
  EXPECT_EQ(load->status, GetParam().status);
  EXPECT_EQ(load->document, RemoteStagingIndex{});
  ASSERT_TRUE(load->notice.has_value());
  EXPECT_EQ(load->notice->file_name, kIndex);
  // No earlier copy exists in this directory, so the backup gets the plain ".bak" name.
  EXPECT_EQ(load->notice->backup.inner, data.file("remote-staging-index.json.bak"));
  EXPECT_EQ(load->notice->status, GetParam().status);
  // Together with the next line this shows a move: the old name is gone and the bytes arrive
  // unaltered, even for the empty and the oversized file.
  EXPECT_FALSE(data.exists(kIndex));
  EXPECT_EQ(data.read("remote-staging-index.json.bak"), GetParam().bytes);

  core::StorageRecovery recovery = load->notice->to_storage_recovery();
  EXPECT_EQ(recovery.file_name, kIndex);
  EXPECT_EQ(recovery.backup, data.file("remote-staging-index.json.bak").string());
  // Two outcomes are enough here because the table holds recovery statuses only: what is not a
  // newer version is a corruption.
  EXPECT_EQ(recovery.kind, GetParam().status.kind == LoadStatus::Kind::RecoveredFromNewerVersion
                               ? core::StorageRecovery::Kind::NewerVersion
                               : core::StorageRecovery::Kind::Corruption);
  // Only a file too large to read says how large a file may be.
  if (GetParam().status == corrupt(CorruptionKind::TooLarge)) {
    EXPECT_EQ(recovery.larger_than, kDefaultMaxDocumentBytes);
  } else {
    EXPECT_EQ(recovery.larger_than, std::nullopt);
  }
}

TEST(VersionedDocumentDeathTest, ANoticeWithoutARecoveryStatusIsABrokenInvariant) {
  // The loader pairs a notice only with a status that set a file aside, so this combination has to
  // be built by hand.
  RecoveryNotice notice{"settings.json", DomainPath{"/data/settings.json.bak"},
                        LoadStatus::loaded()};
  // The call runs in a child process, which must end with this text on its standard error; the
  // test process itself goes on. The cast drops a result that is never produced.
  EXPECT_DEATH((void)notice.to_storage_recovery(),
               "a recovery notice is only ever built for a recovery status");
}

// The rows follow the order of the checks: text, version, then body. 4294967296 is one more than
// 32 bits can hold and counts as no version, while 4294967295 still fits and is merely newer than
// 1. The newer file with "hosts": 7 shows that its body is not judged at all. The oversized row is
// 30 bytes of document plus as many spaces as the bound allows, so it is 30 bytes too long. Each
// name becomes part of a test name and must be unique, made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Statuses, LoadStatusTest,
    ::testing::Values(
        StatusCase{"ZeroBytes", "", corrupt(CorruptionKind::Empty)},
        StatusCase{"WhiteSpaceOnly", "\n\t \r\f", corrupt(CorruptionKind::Empty)},
        StatusCase{"NotJson", "schemaVersion: 1", corrupt(CorruptionKind::MalformedJson)},
        StatusCase{"CutOff", R"({"schemaVersion":"one")", corrupt(CorruptionKind::MalformedJson)},
        StatusCase{"StrayLetter", R"({"schemaVersion":-1}x)",
                   corrupt(CorruptionKind::MalformedJson)},
        // The text's well-formedness is judged before its data: a bad version followed by
        // a syntax error is malformed.
        StatusCase{"BadVersionThenSyntaxError", R"({"schemaVersion":4294967296,"hosts":})",
                   corrupt(CorruptionKind::MalformedJson)},
        StatusCase{"InvalidUtf8", "{\"schemaVersion\":1,\"hosts\":{\"\xff\":[]}}",
                   corrupt(CorruptionKind::MalformedJson)},
        StatusCase{"VersionAsText", R"({"schemaVersion":"1"})",
                   corrupt(CorruptionKind::MissingSchemaVersion)},
        StatusCase{"NegativeVersion", R"({"schemaVersion":-1})",
                   corrupt(CorruptionKind::MissingSchemaVersion)},
        StatusCase{"VersionBeyond32Bits", R"({"schemaVersion":4294967296})",
                   corrupt(CorruptionKind::MissingSchemaVersion)},
        StatusCase{"FractionalVersion", R"({"schemaVersion":1.0})",
                   corrupt(CorruptionKind::MissingSchemaVersion)},
        StatusCase{"NoVersion", R"({"hosts":{}})", corrupt(CorruptionKind::MissingSchemaVersion)},
        StatusCase{"VersionTwice", R"({"schemaVersion":1,"hosts":{},"schemaVersion":1})",
                   corrupt(CorruptionKind::MissingSchemaVersion)},
        StatusCase{"NestedVersionOnly", R"({"hosts":{"schemaVersion":1}})",
                   corrupt(CorruptionKind::MissingSchemaVersion)},
        StatusCase{"TopLevelNumber", "1", corrupt(CorruptionKind::MissingSchemaVersion)},
        StatusCase{"EmptyArray", "[]", corrupt(CorruptionKind::MissingSchemaVersion)},
        StatusCase{"ArrayWithTextFirst", R"(["1"])", corrupt(CorruptionKind::MissingSchemaVersion)},
        StatusCase{"NewerVersion", "{\n  \"schemaVersion\": 2,\n  \"hosts\": 7\n}\n",
                   LoadStatus::recovered_from_newer_version(2, 1)},
        StatusCase{"NewerVersionByPosition", "[4294967295]",
                   LoadStatus::recovered_from_newer_version(4294967295u, 1)},
        StatusCase{"OlderVersionWithoutMigration", R"({"schemaVersion":0,"hosts":{}})",
                   corrupt(CorruptionKind::UnsupportedSchemaVersion)},
        StatusCase{"BodyOfWrongShape", R"({"schemaVersion":1,"hosts":[]})",
                   corrupt(CorruptionKind::UnreadableBody)},
        StatusCase{"BodyKeyTwice", R"({"schemaVersion":1,"hosts":{},"hosts":{}})",
                   corrupt(CorruptionKind::UnreadableBody)},
        StatusCase{"ArrayBody", "[1]", corrupt(CorruptionKind::UnreadableBody)},
        // Never read whole: a valid document padded past every kind's default bound.
        StatusCase{"LargerThanTheDefaultBound",
                   R"({"schemaVersion":1,"hosts":{}})" + std::string(kDefaultMaxDocumentBytes, ' '),
                   corrupt(CorruptionKind::TooLarge)}),
    [](const auto& info) { return info.param.name; });

// The bytes alone are judged, without a file: the same statuses as a load.
TEST(VersionedDocumentTest, BytesAreJudgedWithoutAFile) {
  struct Case {
    std::string why;
    std::string bytes;
    LoadStatus status;
    // Kept apart from the status because a refused document is still a successful call: it returns
    // a status and no document.
    bool has_document;
  };
  // The brackets balance, 100,000 opening and 100,000 closing, so the text breaks no rule of JSON
  // syntax and only its depth can make it malformed.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::vector<Case> cases = {
      // A readable document is read as is.
      {"current", R"({"schemaVersion":1,"hosts":{}})", LoadStatus::loaded(), true},
      // Nesting far past the reader's limit is refused, not a crash of the stack, both
      // where only the version probe looks and where the body reader does.
      {"deep body", R"({"schemaVersion":1,"hosts":)" + deep + "}",
       corrupt(CorruptionKind::MalformedJson), false},
      {"deep array document", "[1," + deep + "]", corrupt(CorruptionKind::MalformedJson), false},
      {"newer", R"({"schemaVersion":2})", LoadStatus::recovered_from_newer_version(2, 1), false},
      {"blank", " \n", corrupt(CorruptionKind::Empty), false},
  };
  for (const Case& c : cases) {
    auto reading = read::read_bytes<RemoteStagingIndexFile>(c.bytes);
    // Holds for the refused rows too: an unusable text is reported through the status, not through
    // the result's error.
    ASSERT_TRUE(reading) << c.why;
    EXPECT_EQ(reading->status, c.status) << c.why;
    EXPECT_EQ(reading->document.has_value(), c.has_document) << c.why;
  }
}

TEST(VersionedDocumentTest, NoFileIsAFirstRunAndCreatesNothing) {
  TestDataDir data;
  auto load = read::load<RemoteStagingIndexFile>(data.dir());
  ASSERT_TRUE(load);
  EXPECT_EQ(load->status, LoadStatus::first_run());
  EXPECT_FALSE(load->notice.has_value());
  // The default document is only returned, not saved, so the next load without a write in between
  // is a first run again.
  EXPECT_FALSE(data.exists(kIndex));
}

TEST(VersionedDocumentTest, AValidFileLoadsWithoutTouchingIt) {
  TestDataDir data;
  // The version stands after the body key and an unknown key follows it: neither the position nor
  // the extra key may make the file unusable.
  const std::string text =
      R"({"hosts":{"b":[{"dir":"x","stagedAt":5}]},"schemaVersion":1,"other":true})";
  data.write(kIndex, text);
  auto load = read::load<RemoteStagingIndexFile>(data.dir());
  ASSERT_TRUE(load);
  EXPECT_EQ(load->status, LoadStatus::loaded());
  EXPECT_EQ(load->document.hosts.at("b"), (std::vector<RemoteStagingEntry>{{"x", 5}}));
  // Compares the raw text, so a load that wrote the same data back in another layout would fail
  // here.
  EXPECT_EQ(data.read(kIndex), text);
  EXPECT_FALSE(data.exists("remote-staging-index.json.bak"));
}

TEST(VersionedDocumentTest, AFolderInPlaceOfTheFileIsAReadErrorAndStays) {
  TestDataDir data;
  // The name exists but holds no bytes to judge. That has to end as an error, not as a first run
  // or a corruption, or the caller would go on with defaults.
  std::filesystem::create_directory(data.file(kIndex));
  auto load = read::load<RemoteStagingIndexFile>(data.dir());
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error().kind, StorageError::Kind::File);
  EXPECT_EQ(load.error().operation, StorageOperation::Read);
  EXPECT_EQ(load.error().file_name, kIndex);
  EXPECT_TRUE(std::filesystem::is_directory(data.file(kIndex)));
}

// Neither waits for a writer nor reads without end: only a regular file is read.
TEST(VersionedDocumentTest, AFifoOrADeviceInPlaceOfTheFileIsAReadErrorAndStays) {
  for (const char* kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    TestDataDir data;
    if (std::string_view(kind) == "fifo") {
      // Nothing opens the other end, so a plain blocking open for reading would hang the test
      // here.
      ASSERT_EQ(::mkfifo(data.file(kIndex).c_str(), 0600), 0);
    } else {
      // The device never reports an end of file. Read like a document it could only look too large
      // and would be set aside, which the missing backup below rules out.
      std::filesystem::create_symlink("/dev/zero", data.file(kIndex));
    }
    auto load = read::load<RemoteStagingIndexFile>(data.dir());
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error().operation, StorageOperation::Read);
    // Comparing two std::error_code values checks the category as well as the number, so the
    // loader must report this in the generic category.
    EXPECT_EQ(load.error().code, std::make_error_code(std::errc::not_supported));
    EXPECT_FALSE(data.exists("remote-staging-index.json.bak"));
  }
}

// The real file system, except that a file is never moved aside.
class RefusedMoves final : public FileSystemPort {
 public:
  // Answers without trying the rename, so the file keeps its name and the loader has an error to
  // pass on. The other operations are inherited unchanged.
  std::error_code rename_no_replace(int, const std::string&, const std::string&) override {
    return std::make_error_code(std::errc::permission_denied);
  }
};

TEST(VersionedDocumentTest, AFileThatCannotBeMovedAsideIsABackupErrorAndStays) {
  TestDataDir data;
  // Not JSON, so the load goes on to recover, the only step that asks for a move.
  data.write(kIndex, "garbage");
  RefusedMoves fs;
  auto load = read::load<RemoteStagingIndexFile>(data.dir(), fs);
  // The failed move ends recover before it builds the default document. A caller therefore never
  // gets defaults while the unusable file still holds the name they would be saved under.
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error().kind, StorageError::Kind::File);
  EXPECT_EQ(load.error().operation, StorageOperation::Backup);
  EXPECT_EQ(data.read(kIndex), "garbage");
}

// A kind whose document is its whole body, to see exactly what the loader hands over.
struct BodyFile {
  using Document = support::Json;
  static constexpr std::string_view kFileName = "body.json";
  static support::Json default_document() { return support::Json::object(); }
  static support::Result<support::Json, StorageError> migrate(std::uint32_t found,
                                                              support::Json value) {
    // Version 0 gets a marker key, which proves in the loaded document that the conversion ran.
    // Other versions take the shared path for kinds without a conversion.
    if (found == 0) {
      value["migrated"] = true;
      return value;
    }
    return migrate_current_only(kFileName, found, std::move(value));
  }
  // Accepts any body and returns it untouched, so the loaded document is exactly what the version
  // check and the migration left.
  static support::JsonResult<support::Json> read_body(const support::Json& body) { return body; }
  static support::Json write_body(const support::Json& body) { return body; }
};

TEST(VersionedDocumentTest, TheReaderNeverSeesTheVersionKey) {
  TestDataDir data;
  // The version sits between two other keys, so taking it out must leave both neighbours in place.
  data.write("body.json", R"({"b":1,"schemaVersion":1,"a":2})");
  auto load = read::load<BodyFile>(data.dir());
  ASSERT_TRUE(load);
  EXPECT_EQ(load->document, support::Json::parse(R"({"b":1,"a":2})"));
}

TEST(VersionedDocumentTest, AnOlderVersionWithAMigrationIsMigratedForward) {
  TestDataDir data;
  // Traced through: version 0 is found, migrate adds the marker, the version key is dropped, and
  // the marker alone remains. As 0 is not the supported version, the status is a migration from 0,
  // and no file is moved.
  data.write("body.json", R"({"schemaVersion":0})");
  auto load = read::load<BodyFile>(data.dir());
  ASSERT_TRUE(load);
  EXPECT_EQ(load->status, LoadStatus::migrated_forward(0));
  EXPECT_EQ(load->document, support::Json::parse(R"({"migrated":true})"));
  EXPECT_FALSE(load->notice.has_value());
}

// A kind with a bound of its own: a file of exactly that size is read, one byte more is
// set aside.
struct SmallFile : BodyFile {
  // Hides the inherited name, so that this kind has its own file; the document type, the defaults,
  // the migration and the reader come from BodyFile.
  static constexpr std::string_view kFileName = "small.json";
  // Replaces the default bound for this kind when the loader asks for its largest readable size.
  static constexpr std::size_t kMaxBytes = 32;
};

TEST(VersionedDocumentTest, AFileLargerThanItsKindsBoundIsSetAsideUnread) {
  const std::string document = R"({"schemaVersion":1,"a":"x"})";
  // The document has 27 bytes, so five spaces bring it to 32, and the loop's second text has 33.
  // The subtraction is unsigned: the document must not grow past the bound. Spaces after the value
  // are allowed, so only the size can tell the two texts apart.
  const std::string at_bound = document + std::string(SmallFile::kMaxBytes - document.size(), ' ');
  for (const std::string& bytes : {at_bound, at_bound + " "}) {
    const bool too_large = bytes.size() > SmallFile::kMaxBytes;
    SCOPED_TRACE(bytes.size());
    TestDataDir data;
    data.write("small.json", bytes);
    auto load = read::load<SmallFile>(data.dir());
    ASSERT_TRUE(load) << load.error().display();
    if (too_large) {
      EXPECT_EQ(load->status, corrupt(CorruptionKind::TooLarge));
      EXPECT_EQ(load->document, SmallFile::default_document());
      EXPECT_EQ(data.read("small.json.bak"), bytes);
      EXPECT_FALSE(data.exists("small.json"));
    } else {
      EXPECT_EQ(load->status, LoadStatus::loaded());
      EXPECT_EQ(load->document, support::Json::parse(R"({"a":"x"})"));
    }
  }
}

TEST(VersionedDocumentTest, RecoverSetsAnyKindAsideOnRequest) {
  TestDataDir data;
  // This body could be loaded without trouble. It is moved all the same, because recover does not
  // look at the bytes but acts on the status it is given.
  data.write("body.json", R"({"schemaVersion":1})");
  auto status = LoadStatus::recovered_from_corruption(CorruptionKind::UnreadableBody);
  auto load = read::recover<BodyFile>(data.dir(), status);
  ASSERT_TRUE(load);
  EXPECT_EQ(load->notice->status, status);
  EXPECT_TRUE(data.exists("body.json.bak"));
  EXPECT_FALSE(data.exists("body.json"));
}

}  // namespace
}  // namespace tarnwick::persistence
