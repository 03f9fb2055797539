/*
 * Checks the staging index mostly through the full load path: a JSON text is put into a data
 * folder, loaded together with its version, and the status and document are compared. Two further
 * tests read a bare body directly and save a loaded document to pin down the exact bytes.
 */
#include "src/persistence/remote_staging_index.hpp"

#include <gtest/gtest.h>

#include "src/persistence/atomic_write.hpp"
#include "src/persistence/test_data_dir.hpp"
#include "src/persistence/versioned_document.hpp"

namespace tarnwick::persistence {
namespace {

using testing::TestDataDir;
constexpr std::string_view kStagingIndexName = RemoteStagingIndexFile::kFileName;

// The caller owns the data folder, so it can still look there after the load, for instance for the
// backup.
support::Result<Load<RemoteStagingIndex>, StorageError> load_text(TestDataDir& data,
                                                                  std::string_view text) {
  data.write(kStagingIndexName, text);
  return read::load<RemoteStagingIndexFile>(data.dir());
}

TEST(RemoteStagingIndexTest, ReadsTheAcceptedForms) {
  struct Case {
    std::string text;
    RemoteStagingIndex index;
  };
  // The third case has a negative time and the last 2^63 - 1, the largest std::int64_t: the full
  // signed range is accepted, with no check on the sign.
  const Case cases[] = {
      {R"({"schemaVersion":1})", {}},
      {R"({"schemaVersion":1,"hosts":{"h":[]}})", {{{"h", {}}}}},
      {R"({"schemaVersion":1,"hosts":{"h":[{"dir":"d","stagedAt":-5,"size":3}]},"x":1})",
       {{{"h", {{"d", -5}}}}}},
      {R"({"schemaVersion":1,"hosts":{"h":[["d",9223372036854775807]]}})",
       {{{"h", {{"d", 9223372036854775807}}}}}},
  };
  for (const Case& c : cases) {
    TestDataDir data;
    auto load = load_text(data, c.text);
    ASSERT_TRUE(load) << c.text;
    EXPECT_EQ(load->status, LoadStatus::loaded()) << c.text;
    EXPECT_EQ(load->document, c.index) << c.text;
  }
}

TEST(RemoteStagingIndexTest, ABadEntryMakesTheWholeFileUnreadable) {
  // In order: a string, a fraction and 2^63 (one too large) as the time, no time, a repeated key,
  // a number as dir, an object in place of the list, and a null map.
  const std::string cases[] = {
      R"({"schemaVersion":1,"hosts":{"h":[{"dir":"d","stagedAt":"5"}]}})",
      R"({"schemaVersion":1,"hosts":{"h":[{"dir":"d","stagedAt":1.5}]}})",
      R"({"schemaVersion":1,"hosts":{"h":[{"dir":"d","stagedAt":9223372036854775808}]}})",
      R"({"schemaVersion":1,"hosts":{"h":[{"dir":"d"}]}})",
      R"({"schemaVersion":1,"hosts":{"h":[{"dir":"d","dir":"e","stagedAt":1}]}})",
      R"({"schemaVersion":1,"hosts":{"h":[{"dir":7,"stagedAt":1}]}})",
      R"({"schemaVersion":1,"hosts":{"h":{"dir":"d","stagedAt":1}}})",
      R"({"schemaVersion":1,"hosts":null})",
  };
  for (const std::string& text : cases) {
    TestDataDir data;
    auto load = load_text(data, text);
    // The load still succeeds: the caller gets the empty default document, and the rejected text
    // is kept unchanged in the backup.
    ASSERT_TRUE(load) << text;
    EXPECT_EQ(load->status, LoadStatus::recovered_from_corruption(CorruptionKind::UnreadableBody))
        << text;
    EXPECT_TRUE(load->document.hosts.empty());
    EXPECT_EQ(data.read("remote-staging-index.json.bak"), text);
  }
}

TEST(RemoteStagingIndexTest, TheArrayFormHoldsTheHostsByPosition) {
  // Two positional forms are nested here: element 0 of the outer array is the hosts map, and
  // ["d",1] is one entry.
  auto index = RemoteStagingIndex::from_json(support::Json::parse(R"([{"h":[["d",1]]}])"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->hosts.at("h"), (std::vector<RemoteStagingEntry>{{"d", 1}}));
}

TEST(RemoteStagingIndexTest, KeysItDoesNotKnowAreGoneAfterTheNextSave) {
  TestDataDir data;
  auto load = load_text(
      data, R"({"schemaVersion":1,"extra":1,"hosts":{"h":[{"stagedAt":-3,"dir":"d","x":2}]}})");
  ASSERT_TRUE(load);
  ASSERT_TRUE(
      atomic_write::save<RemoteStagingIndexFile>(data.dir(), load->document, DirectoryFlush::Skip));
  // Keys come out in the order to_json sets them, not as read: stagedAt stood first in the input,
  // dir does here.
  EXPECT_EQ(data.read(kStagingIndexName),
            "{\n  \"schemaVersion\": 1,\n  \"hosts\": {\n    \"h\": [\n      {\n        \"dir\": "
            "\"d\",\n        \"stagedAt\": -3\n      }\n    ]\n  }\n}\n");
}

}  // namespace
}  // namespace tarnwick::persistence
