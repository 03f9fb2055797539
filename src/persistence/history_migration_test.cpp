/*
 * Checks the conversion of old history values at four levels: the bare JSON conversion, the choice
 * made by version number, whole loads through read::load on files written into a TestDataDir, and
 * the later matching of legacy names to captures. HistoryLikeFile gives the loader a reader strict
 * enough to reject some converted records, so the tests also show what happens when converted data
 * is still unusable. The small Record and Capture structs carry just the members the name-matching
 * template asks for.
 */
#include "src/persistence/history_migration.hpp"

#include <gtest/gtest.h>

#include "src/persistence/test_data_dir.hpp"
#include "src/persistence/versioned_document.hpp"

namespace tarnwick::persistence {
namespace {

using support::Json;
using testing::TestDataDir;

// No schemaVersion is put in, because the conversion looks at the value alone and migrate_history
// receives the version as a separate argument.
Json v0_records(const Json& records) { return Json{{"records", records}}; }

TEST(HistoryMigrationTest, ConvertsAVersionZeroRecord) {
  // The path ends in a slash, yet the expected name is "Screen Shot 1.png", so a trailing
  // separator must not produce an empty name.
  Json old = v0_records(Json::array({Json{{"capturePath", "/Users/me/Shots/Screen Shot 1.png/"},
                                          {"alias", "api"},
                                          {"time", "2025-01-02T03:04:05.000+00:00"},
                                          {"result", "success"},
                                          {"window", 7}}}));
  Json converted = history_v0_to_v1(old);
  // The whole object is compared, so the old "window" key must be gone, and keys with no version-0
  // source must still appear as null or as an empty list.
  EXPECT_EQ(converted["records"][0], Json::parse(R"({
    "dropId": null, "captureIds": [], "target": null, "action": null, "attempts": [],
    "legacyCaptureNames": ["Screen Shot 1.png"], "legacyTarget": {"displayText": "api"},
    "at": "2025-01-02T03:04:05.000+00:00", "result": "done"})"));
}

TEST(HistoryMigrationTest, MapsResultsExactly) {
  // Names match by exact case: "success" becomes "done" but "Success" becomes "unknown", as do
  // non-text values.
  const std::pair<Json, std::string> cases[] = {
      {"success", "done"},      {"done", "done"},
      {"failed", "failed"},     {"cancelled", "cancelled"},
      {"abandoned", "unknown"}, {"Success", "unknown"},
      {1, "unknown"},           {nullptr, "unknown"},
  };
  for (const auto& [old, mapped] : cases) {
    Json converted = history_v0_to_v1(v0_records(Json::array({Json{{"result", old}}})));
    EXPECT_EQ(converted["records"][0]["result"], mapped) << old;
  }
  // A record with no result key at all ends up like one with an unrecognised result.
  Json without = history_v0_to_v1(v0_records(Json::array({Json::object()})));
  EXPECT_EQ(without["records"][0]["result"], "unknown");
}

TEST(HistoryMigrationTest, CopiesUnexpectedShapesThroughForTheReaderToJudge) {
  Json converted = history_v0_to_v1(v0_records(Json::array({
      Json{{"capturePath", 5}, {"alias", Json::array({"x"})}, {"time", nullptr}},
      Json{{"capturePath", nullptr}, {"alias", nullptr}},
      Json{{"capturePath", "/shots/.."}},
      Json{{"capturePath", ""}},
      "not a record",
  })));
  const Json& records = converted["records"];
  // The number 5 is passed on as it is, not wrapped in a list, which leaves the type error visible
  // to the reader.
  EXPECT_EQ(records[0]["legacyCaptureNames"], 5);
  EXPECT_EQ(records[0]["legacyTarget"], Json::array({"x"}));
  // A null time is still a present key and is copied, unlike the absent time of records 1 to 3,
  // which yields no `at`.
  EXPECT_TRUE(records[0].contains("at"));
  EXPECT_TRUE(records[0]["at"].is_null());
  // A null path, a path ending in ".." and an empty path give no file name, so the key is left out
  // instead of holding an empty name.
  for (int i : {1, 2, 3}) {
    EXPECT_FALSE(records[i].contains("legacyCaptureNames")) << i;
    EXPECT_FALSE(records[i].contains("legacyTarget")) << i;
    EXPECT_FALSE(records[i].contains("at")) << i;
  }
  // An element that is not an object keeps its place in the array.
  EXPECT_EQ(records[4], "not a record");
}

TEST(HistoryMigrationTest, LeavesADocumentWithoutARecordsArrayAndOtherKeysAlone) {
  // Three ways of having no records array: a wrong type, a missing key, and a document that is not
  // an object.
  for (const Json& value : {Json{{"records", 3}, {"x", 1}}, Json{{"x", 1}}, Json::array({0})}) {
    EXPECT_EQ(history_v0_to_v1(value), value);
  }
  Json converted = history_v0_to_v1(Json{{"records", Json::array()}, {"note", "kept"}});
  EXPECT_EQ(converted["note"], "kept");
}

TEST(HistoryMigrationTest, MigratesOnlyVersionZero) {
  // "success" is a version-0 name, so an accidental conversion of the version-1 value would show
  // up as "done".
  Json value = v0_records(Json::array({Json{{"result", "success"}}}));
  auto current = migrate_history(1, value);
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, value);
  auto old = migrate_history(0, value);
  ASSERT_TRUE(old);
  EXPECT_EQ((*old)["records"][0]["result"], "done");
  auto newer = migrate_history(2, value);
  ASSERT_FALSE(newer);
  // The numbers are the version found, then the version supported.
  EXPECT_EQ(newer.error(), StorageError::unsupported_version("history.json", 2, 1));
}

// Stands in for the history document's reader: every record needs an instant text "at".
struct HistoryLikeFile {
  using Document = Json;
  static constexpr std::string_view kFileName = kHistoryFileName;
  static Json default_document() { return Json{{"records", Json::array()}}; }
  static support::Result<Json, StorageError> migrate(std::uint32_t found, Json value) {
    return migrate_history(found, std::move(value));
  }
  // Requiring a text `at` lets a record pass the migration and still fail here, which the
  // unreadable-file test relies on.
  static support::JsonResult<Json> read_body(const Json& body) {
    for (const Json& record : body.value("records", Json::array())) {
      if (!record.contains("at") || !record["at"].is_string()) {
        return support::unexpected(support::JsonError{"missing field `at`", "$"});
      }
    }
    return body;
  }
  static Json write_body(const Json& body) { return body; }
};

TEST(HistoryMigrationTest, LoadingAVersionZeroFileMigratesItForward) {
  TestDataDir data;
  data.write("history.json",
             R"({"schemaVersion":0,"records":[{"capturePath":"/a/b.png","time":"t"}]})");
  auto load = read::load<HistoryLikeFile>(data.dir());
  ASSERT_TRUE(load);
  EXPECT_EQ(load->status, LoadStatus::migrated_forward(0));
  EXPECT_EQ(load->document["records"][0]["legacyCaptureNames"], Json::array({"b.png"}));
  // read_body returns its input unchanged, so the missing key shows that the version was removed
  // before the body reached it.
  EXPECT_FALSE(load->document.contains("schemaVersion"));
}

TEST(HistoryMigrationTest, AConvertedRecordWithoutATimeMakesTheFileUnreadable) {
  TestDataDir data;
  // With no time to copy, the converted record has no `at`; the migration succeeds and read_body
  // is what fails.
  data.write("history.json", R"({"schemaVersion":0,"records":[{"capturePath":"/a/b.png"}]})");
  auto load = read::load<HistoryLikeFile>(data.dir());
  ASSERT_TRUE(load);
  EXPECT_EQ(load->status, LoadStatus::recovered_from_corruption(CorruptionKind::UnreadableBody));
  // The load itself still succeeds, with the default document in use and the rejected file kept as
  // a backup.
  EXPECT_EQ(load->document, HistoryLikeFile::default_document());
  EXPECT_TRUE(data.exists("history.json.bak"));
}

TEST(HistoryMigrationTest, AVersionTwoFileIsSetAsideAsNewer) {
  TestDataDir data;
  data.write("history.json", R"({"schemaVersion":2,"records":[]})");
  auto load = read::load<HistoryLikeFile>(data.dir());
  ASSERT_TRUE(load);
  EXPECT_EQ(load->status, LoadStatus::recovered_from_newer_version(2, 1));
}

struct Record {
  std::vector<std::string> capture_ids;
  std::vector<std::string> legacy_capture_names;
};
struct Capture {
  std::string id;
  std::string path;
};

TEST(LegacyCaptureNamesTest, TurnsUniquelyMatchedNamesIntoCaptureIds) {
  // "one.png" fits c1 only, since c4 differs in case, while "twice.png" fits both c2 and c3 and is
  // therefore ambiguous.
  const std::vector<Capture> captures = {
      {"c1", "/cache/captures/one.png"},
      {"c2", "/cache/captures/twice.png"},
      {"c3", "/elsewhere/twice.png"},
      {"c4", "/cache/captures/One.png"},
  };
  std::vector<Record> records = {
      {{"c9"}, {"missing.png", "one.png", "twice.png"}},
      {{}, {}},
  };

  EXPECT_TRUE(domain_file::resolve_legacy_capture_names(records, captures));

  // The id already present stays first and the resolved one is appended after it.
  EXPECT_EQ(records[0].capture_ids, (std::vector<std::string>{"c9", "c1"}));
  EXPECT_EQ(records[0].legacy_capture_names,
            (std::vector<std::string>{"missing.png", "twice.png"}));
  EXPECT_TRUE(records[1].capture_ids.empty());

  // The resolved name was removed in the first pass, so a second pass adds nothing and c1 is not
  // appended twice.
  EXPECT_FALSE(domain_file::resolve_legacy_capture_names(records, captures));
}

}  // namespace
}  // namespace tarnwick::persistence
