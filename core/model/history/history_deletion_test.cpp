/*
 * Covers a history deletion from the request through the choice of images to the two reports.
 * Requests are read from JSON fixtures and compared as values or by the path of their error. The
 * image tests pass removed and kept records to both functions, so the freed ids and the shared
 * count are checked against the same input. The reports are compared as exact text, which fixes
 * the order of their keys.
 */
#include "core/model/history/history_deletion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/model/history/history_deletion_report.hpp"
#include "core/model/history/history_deletion_request.hpp"
#include "core/model/history/history_document.hpp"
#include "support/json_fixture.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using support::Json;

// The drop id is derived from the time, so records with different times also differ in their ids.
HistoryRecord record_holding(std::string at, std::vector<std::string> capture_ids,
                             std::vector<std::string> legacy_names = {}) {
  HistoryRecord r;
  r.at = std::move(at);
  r.drop_id = "drop-" + r.at;
  r.capture_ids = std::move(capture_ids);
  r.legacy_capture_names = std::move(legacy_names);
  r.result = HistoryResult::Known::Done;
  return r;
}

TEST(HistoryDeletionRequest, ReadsEachKind) {
  using Request = HistoryDeletionRequest;
  struct Case {
    std::string_view json;
    Request expected;
  };
  // A key may be an object or an array of four values in a fixed order, and an absent drop id
  // reads like null. The "all" case carries broken "keys" and "days" to show that they are not
  // read, and the retention case uses both ends of the 16-bit range.
  const Case cases[] = {
      {R"({"keys": [{"at": "t1", "dropId": "drop-1", "captureIds": ["cap-1"],
                     "legacyCaptureNames": [], "label": "ignored"},
                    ["t2", null, [], ["old.png"]],
                    {"at": "t3", "captureIds": [], "legacyCaptureNames": []}],
           "kind": "records"})",
       Request{Request::Records{{
           HistoryRecordKey{"t1", "drop-1", {"cap-1"}, {}},
           HistoryRecordKey{"t2", std::nullopt, {}, {"old.png"}},
           HistoryRecordKey{"t3", std::nullopt, {}, {}},
       }}}},
      {R"({"kind": "records", "keys": []})", Request{Request::Records{}}},
      {R"({"keys": [1, 2], "kind": "all", "days": "x"})", Request{Request::All{}}},
      {R"({"from": 65535, "kind": "retention", "days": 0})", Request{Request::Retention{0, 65535}}},
  };
  for (const auto& c : cases) {
    auto request = HistoryDeletionRequest::from_json(support::parse_fixture(c.json));
    ASSERT_TRUE(request) << c.json << ": " << request.error().describe();
    EXPECT_EQ(*request, c.expected) << c.json;
  }
}

TEST(HistoryDeletionRequest, UnknownKindListsTheKindsInOrder) {
  auto request =
      HistoryDeletionRequest::from_json(support::parse_fixture(R"({"kind": "everything"})"));
  ASSERT_FALSE(request);
  // The path ends in .kind because the error belongs to the value, not to the request object.
  EXPECT_EQ(request.error().describe(),
            "unknown variant `everything`, expected one of `records`, `all` or `retention` at "
            "$.kind");
}

TEST(HistoryDeletionRequest, RefusesBrokenRequests) {
  struct Case {
    std::string_view json;
    std::string_view path;
  };
  // A missing key is reported at the object that lacks it, a bad value at the value itself:
  // without "days" the path is $, with 65536 it is $.days. Names are case-sensitive, so "Records"
  // is refused. The last two cases give a key array three and five values, where exactly four are
  // needed.
  const Case cases[] = {
      {R"({})", "$"},
      {R"([])", "$"},
      {R"({"kind": null})", "$.kind"},
      {R"({"kind": {"all": null}})", "$.kind"},
      {R"({"kind": "Records", "keys": []})", "$.kind"},
      {R"({"kind": "records"})", "$"},
      {R"({"kind": "records", "keys": null})", "$.keys"},
      {R"({"kind": "retention", "days": 7})", "$"},
      {R"({"kind": "retention", "from": 7})", "$"},
      {R"({"kind": "retention", "days": 65536, "from": 7})", "$.days"},
      {R"({"kind": "retention", "days": 7, "from": -1})", "$.from"},
      {R"({"kind": "retention", "days": 7.0, "from": 7})", "$.days"},
      {R"({"kind": "records", "keys": [{"captureIds": [], "legacyCaptureNames": []}]})",
       "$.keys[0]"},
      {R"({"kind": "records", "keys": [{"at": "t", "legacyCaptureNames": []}]})", "$.keys[0]"},
      {R"({"kind": "records", "keys": [{"at": "t", "captureIds": []}]})", "$.keys[0]"},
      {R"({"kind": "records", "keys": [{"at": "t", "dropId": 3, "captureIds": [],
                                        "legacyCaptureNames": []}]})",
       "$.keys[0].dropId"},
      {R"({"kind": "records", "keys": [["t", null, []]]})", "$.keys[0]"},
      {R"({"kind": "records", "keys": [["t", null, [], [], 5]]})", "$.keys[0]"},
  };
  for (const auto& c : cases) {
    auto request = HistoryDeletionRequest::from_json(support::parse_fixture(c.json));
    ASSERT_FALSE(request) << c.json;
    EXPECT_EQ(request.error().path, c.path) << c.json << ": " << request.error().describe();
  }
}

TEST(HistoryRecordKey, IsWrittenWithEveryKeyAndReadsBack) {
  auto legacy = record_holding("t", {}, {"a.png"});
  // Leaves a record known only by its time and legacy names, so the written key has to show null
  // for the drop id.
  legacy.drop_id.reset();
  const HistoryRecordKey key = HistoryRecordKey::of(legacy);
  EXPECT_EQ(support::to_compact_json(key.to_json()),
            R"({"at":"t","dropId":null,"captureIds":[],"legacyCaptureNames":["a.png"]})");
  // Compares the reader's result with the key itself, so a failed read fails the test too.
  EXPECT_EQ(HistoryRecordKey::from_json(key.to_json(), "$"), key);
}

TEST(HistoryDeletion, CaptureImagesFreedAndShared) {
  struct Case {
    std::string_view name;
    std::vector<HistoryRecord> removed;
    std::vector<HistoryRecord> kept;
    std::vector<std::string> orphaned;
    std::size_t shared;
  };
  // In the third case the removed ids are cap-3, cap-1, cap-2, the second cap-3 being dropped. Two
  // kept records use cap-2, yet it counts once, and cap-9 plays no part because no removed record
  // names it.
  const Case cases[] = {
      {"one of two records sharing an image",
       {record_holding("a", {"cap-1", "cap-2"})},
       {record_holding("b", {"cap-1"})},
       {"cap-2"},
       1},
      {"both records sharing an image",
       {record_holding("a", {"cap-1", "cap-2"}), record_holding("b", {"cap-1"})},
       {},
       {"cap-1", "cap-2"},
       0},
      {"an image still used by two kept records counts once",
       {record_holding("a", {"cap-3", "cap-1"}), record_holding("b", {"cap-2", "cap-3"})},
       {record_holding("c", {"cap-2"}), record_holding("d", {"cap-2", "cap-9"})},
       {"cap-3", "cap-1"},
       1},
      {"a record naming one image twice",
       {record_holding("a", {"cap-1", "cap-1"})},
       {},
       {"cap-1"},
       0},
      {"legacy names are not images",
       {record_holding("a", {}, {"shot.png"})},
       {record_holding("b", {}, {"shot.png"})},
       {},
       0},
      {"nothing removed", {}, {record_holding("b", {"cap-1"})}, {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orphaned_capture_ids(c.removed, c.kept), c.orphaned) << c.name;
    EXPECT_EQ(shared_capture_count(c.removed, c.kept), c.shared) << c.name;
  }
}

// Uses the document's own removal, so what it returns and what stays in document.records must
// divide the records between them.
TEST(HistoryDeletion, RemovingRecordsFromADocumentFreesOnlyUnsharedImages) {
  HistoryDocument document;
  document.push(record_holding("a", {"cap-1"}));
  document.push(record_holding("b", {"cap-1", "cap-2"}));
  document.push(record_holding("c", {"cap-3"}));
  // The keys are built before the call starts, so they do not depend on records that the removal
  // takes away.
  auto removed = document.remove_matching(
      {HistoryRecordKey::of(document.records[1]), HistoryRecordKey::of(document.records[2])});
  // The removed records name cap-1, cap-2 and cap-3. Record "a" stays and uses cap-1, which leaves
  // the other two free and a shared count of 1.
  EXPECT_EQ(orphaned_capture_ids(removed, document.records),
            (std::vector<std::string>{"cap-2", "cap-3"}));
  EXPECT_EQ(shared_capture_count(removed, document.records), 1u);
}

TEST(HistoryDeletionReport, PreviewIsWrittenInOrderWithCountsSaturated) {
  HistoryDeletionPreview preview;
  // The same number is given to records and to bytes: as a count it is capped at 4294967295, as a
  // size it is written whole.
  preview.records = 5'000'000'000;
  preview.missing_records = 1;
  preview.images = 2;
  preview.bytes = 5'000'000'000;
  preview.newest_created_at = "2025-03-04T10:11:12.345+01:00";
  // The largest count that is written unchanged, so the cap itself is covered along with a value
  // above it.
  preview.shared_kept = 4'294'967'295;
  preview.protected_kept = 3;
  preview.root = "/home/ana/.cache/tarnwick/captures";
  EXPECT_EQ(support::to_compact_json(preview.to_json()),
            R"({"records":4294967295,"missingRecords":1,"images":2,"bytes":5000000000,)"
            R"("oldestCreatedAt":null,"newestCreatedAt":"2025-03-04T10:11:12.345+01:00",)"
            R"("sharedKept":4294967295,"protectedKept":3,)"
            R"("root":"/home/ana/.cache/tarnwick/captures"})");
}

TEST(HistoryDeletionReport, ResultIsWrittenInOrderWithCountsSaturated) {
  HistoryDeletionResult result;
  result.records_deleted = 2;
  // One more than 32 bits hold, the smallest value that has to be capped; a wrapping cast would
  // write 0.
  result.images_deleted = 4'294'967'296;
  result.images_failed = 1;
  result.images_skipped = 0;
  // The three flags are set away from a uniform value, and the first two away from their defaults,
  // so a flag written under the wrong key is more likely to show.
  result.history_saved = false;
  result.index_save_failed = true;
  result.store_reachable = true;
  EXPECT_EQ(support::to_compact_json(result.to_json()),
            R"({"recordsDeleted":2,"imagesDeleted":4294967295,"imagesFailed":1,)"
            R"("imagesSkipped":0,"historySaved":false,"indexSaveFailed":true,)"
            R"("storeReachable":true})");
}

}  // namespace
}  // namespace tarnwick::core
