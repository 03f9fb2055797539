// "captures.json" read and written: byte-for-byte round trips with kept keys and other
// origins, what sets the file aside, keys given twice, reconcile at open, and ids.

#include "src/capture_store/capture_record.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/capture_store/captures_file.hpp"
#include "src/capture_store/store_fixture.hpp"
#include "src/persistence/atomic_write.hpp"
#include "src/persistence/settings_file.hpp"
#include "src/persistence/versioned_document.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace tarnwick::capture_store {
namespace {

using persistence::CorruptionKind;
using persistence::LoadStatus;
using testing::record_json;
using testing::StoreFixture;

// As the store writes it, on one line: kept keys after the known ones, in byte order, an
// empty `refs` written with both flags, another origin as it was.
constexpr std::string_view kStoredIndex =
    R"({"schemaVersion":1,"records":[)"
    R"({"id":"cap-1f","path":"capture-20250102-030405-678.png",)"
    R"("createdAt":"2025-01-02T03:04:05.678+01:00","byteSize":18446744073709551615,)"
    R"("origin":"Internal","refs":{"activeDrop":false,"userExported":true,"Zeta":[1],)"
    R"("alpha":null},"caption":"x","zz":{"n":1.5}},)"
    R"({"id":"cap-2","path":"/home/u/Pictures/shot.png","createdAt":"whenever","byteSize":0,)"
    R"("origin":"Scanner","refs":{"activeDrop":false,"userExported":false}}]})"
    "\n";

// A function that returns a value cannot use ASSERT_TRUE, so a failed load marks the test as
// failed and hands back an empty index. Callers therefore assert the record count before they
// touch a record.
CapturesIndex load_index(StoreFixture& fixture) {
  auto loaded = persistence::read::load<CapturesFile>(fixture.data().dir());
  EXPECT_TRUE(loaded.has_value());
  return loaded ? loaded->document : CapturesIndex{};
}

// A failed ASSERT_TRUE leaves this helper only; the calling test runs on and compares whatever the
// file then holds.
void save_index(StoreFixture& fixture, const CapturesIndex& index) {
  auto saved = persistence::atomic_write::save<CapturesFile>(fixture.data().dir(), index,
                                                             persistence::DirectoryFlush::Skip);
  ASSERT_TRUE(saved.has_value()) << saved.error().display();
}

// Works because kStoredIndex is already in the writer's own form. Its first byteSize,
// 18446744073709551615, is the largest 64-bit value and would lose digits if it ever passed
// through a double.
TEST(CapturesFile, RoundTripsByteForByte) {
  StoreFixture fixture;
  fixture.data().write("captures.json", kStoredIndex);
  CapturesIndex index = load_index(fixture);
  ASSERT_EQ(index.records.size(), 2u);
  // "Scanner" is neither known origin, so its text has to survive in the Other kind to be written
  // back.
  EXPECT_EQ(index.records[1].origin, (Origin{Origin::Kind::Other, "Scanner"}));
  save_index(fixture, index);
  EXPECT_EQ(fixture.index_text(), kStoredIndex);
}

// The input is loosely spaced and gives "b" before "a". After one load and save the kept keys come
// out sorted, the empty refs has both flags, and the top-level "note" is gone.
TEST(CapturesFile, WritesEmptyRefsWithBothFlagsAndDropsTopLevelKeys) {
  StoreFixture fixture;
  fixture.data().write("captures.json", R"({"schemaVersion": 1, "note": "hi", "records": [
    {"id": "cap-a", "path": "a.png", "createdAt": "t", "byteSize": 1, "origin": "External",
     "refs": {}, "b": 1, "a": 2}]})");
  CapturesIndex index = load_index(fixture);
  ASSERT_EQ(index.records.size(), 1u);
  EXPECT_FALSE(index.records[0].refs.active_drop);
  EXPECT_FALSE(index.records[0].refs.user_exported);
  save_index(fixture, index);
  const std::string text = fixture.index_text();
  EXPECT_EQ(text.find("note"), std::string::npos);
  EXPECT_NE(text.find(R"("refs":{"activeDrop":false,"userExported":false},"a":2,"b":1})"),
            std::string::npos)
      << text;
}

// An index the earlier indented writing made larger than its reader takes: records whose
// kept keys nest deep indent far more than they hold. Written on one line, it is read back
// whole after a capture is added, and nothing is set aside.
TEST(CapturesFile, WhatTheStoreWritesIsReadBackWhole) {
  StoreFixture fixture;
  // 240 characters on one line. Indented, each level takes lines of its own with a growing indent,
  // so the size rises with the square of the depth.
  const std::string nested = std::string(120, '[') + std::string(120, ']');
  constexpr std::size_t kRecords = 4000;
  std::string records;
  std::size_t indented_bytes = 0;
  for (std::size_t i = 0; i < kRecords; ++i) {
    // Ids run from cap-1000 to cap-1f9f, all distinct. The External origin keeps reconcile from
    // dropping these records at open, although the test creates none of the files.
    std::string record = record_json(fmt::format("cap-{:x}", 0x1000 + i),
                                     fmt::format("/shots/{}.png", i), "t", "External");
    // Goes in just before the closing brace, so record_json has to return an object that ends with
    // it and already holds a key.
    record.insert(record.size() - 1, R"(, "deep": )" + nested);
    // Measuring one record is enough: the first is the shortest, since the ids have equal length
    // and its path has a single digit. Its size times kRecords is thus a lower bound for the whole
    // list.
    if (i == 0) indented_bytes = support::to_pretty_json(support::Json::parse(record)).size();
    records += (i > 0 ? "," : "") + record;
  }
  // Each record takes at least this much indented, deeper inside the document.
  ASSERT_GT(indented_bytes * kRecords, CapturesFile::kMaxBytes);
  fixture.write_index(records);

  ASSERT_EQ(fixture.open().status, LoadStatus::loaded());
  // Adding a capture makes the store write the whole index again, which is the text the next lines
  // measure and reopen.
  ASSERT_TRUE(fixture.store().store_capture("PNG"));
  // The bound leaves room for the new record and the envelope, but not for indented nesting.
  EXPECT_LT(fixture.index_text().size(), 2 * records.size());

  CaptureStoreOpen again = fixture.open();
  EXPECT_EQ(again.status, LoadStatus::loaded());
  EXPECT_FALSE(again.notice.has_value());
  // The loaded records plus the one just stored; a smaller count would mean that the reopened
  // index had lost some.
  EXPECT_EQ(fixture.store().with_index([](const auto& r) { return r.size(); }), kRecords + 1);
  EXPECT_FALSE(fixture.data().exists("captures.json.bak"));
}

// Reading stops at the first bad record, so one fault empties the index even where other records
// could be read. The load itself still returns a value: an empty document, a status that names the
// corruption, a notice and the old file kept as a .bak.
TEST(CapturesFile, ABadRecordSetsTheWholeFileAside) {
  struct Case {
    const char* record;
    const char* why;
  };
  const Case cases[] = {
      {R"({"id": "a", "path": "a.png", "createdAt": "t", "origin": "Internal", "refs": {}})",
       "no byteSize"},
      {R"({"id": "a", "path": "a.png", "createdAt": "t", "byteSize": 1, "origin": 3, "refs": {}})",
       "an origin that is not a string"},
      {R"({"id": "a", "path": "a.png", "createdAt": "t", "byteSize": 1, "origin": "Internal",
          "refs": {"activeDrop": "yes"}})",
       "a flag that is not a boolean"},
      {R"({"id": "a", "path": "a.png", "createdAt": "t", "byteSize": -1, "origin": "Internal",
          "refs": {}})",
       "a negative size"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so that a .bak left by an earlier case cannot satisfy the check
    // in a later one.
    StoreFixture fixture;
    fixture.data().write("captures.json",
                         std::string(R"({"schemaVersion": 1, "records": [)") + c.record + "]}");
    auto loaded = persistence::read::load<CapturesFile>(fixture.data().dir());
    ASSERT_TRUE(loaded.has_value()) << c.why;
    EXPECT_TRUE(loaded->document.records.empty()) << c.why;
    EXPECT_EQ(loaded->status, LoadStatus::recovered_from_corruption(CorruptionKind::UnreadableBody))
        << c.why;
    EXPECT_TRUE(loaded->notice.has_value()) << c.why;
    EXPECT_TRUE(fixture.data().exists("captures.json.bak")) << c.why;
  }
}

// Each case puts a value first that would show if it counted: an origin of 7 would fail the read,
// a false flag would stay false, and a record of only "bad" would lack its required keys. The last
// value wins, so all three files load normally.
TEST(CapturesFile, AKeyGivenTwiceCountsWithItsLastValue) {
  struct Case {
    const char* text;
    const char* why;
    bool user_exported;
    std::size_t records;
  };
  const Case cases[] = {
      {R"({"schemaVersion": 1, "records": [{"id": "a", "path": "x.png", "createdAt": "t",
          "byteSize": 1, "origin": 7, "origin": "Internal", "refs": {}}]})",
       "a record key: the bad first value does not count", false, 1},
      {R"({"schemaVersion": 1, "records": [{"id": "a", "path": "x.png", "createdAt": "t",
          "byteSize": 1, "origin": "Internal",
          "refs": {"userExported": false, "userExported": true}}]})",
       "a refs key", true, 1},
      {R"({"schemaVersion": 1, "records": [{"bad": 1}], "records": []})", "the records list itself",
       false, 0},
  };
  for (const Case& c : cases) {
    StoreFixture fixture;
    fixture.data().write("captures.json", c.text);
    auto loaded = persistence::read::load<CapturesFile>(fixture.data().dir());
    ASSERT_TRUE(loaded.has_value()) << c.why;
    EXPECT_EQ(loaded->status, LoadStatus::loaded()) << c.why;
    ASSERT_EQ(loaded->document.records.size(), c.records) << c.why;
    // The last case ends with an empty list, where records[0] would be out of range.
    if (c.records > 0) {
      EXPECT_EQ(loaded->document.records[0].refs.user_exported, c.user_exported) << c.why;
    }
  }

  // Every other kind still refuses the same duplicate.
  StoreFixture fixture;
  fixture.data().write("settings.json", R"({"schemaVersion": 1, "a": 1, "a": 2})");
  auto settings = persistence::read::load<persistence::SettingsFile>(fixture.data().dir());
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->status,
            LoadStatus::recovered_from_corruption(CorruptionKind::UnreadableBody));

  // And a repeated version is no version, for this kind too.
  fixture.data().write("captures.json",
                       R"({"schemaVersion": 1, "schemaVersion": 1, "records": []})");
  // Both values are 1 and still do not count. The status differs from the one for an unreadable
  // body, because the version is what could not be established.
  auto versions = persistence::read::load<CapturesFile>(fixture.data().dir());
  ASSERT_TRUE(versions.has_value());
  EXPECT_EQ(versions->status,
            LoadStatus::recovered_from_corruption(CorruptionKind::MissingSchemaVersion));
}

TEST(CaptureStoreOpen, ReconcileDropsOnlyInternalBareNamesWhoseFileIsGone) {
  StoreFixture fixture;
  fixture.write_capture("present.png");
  // The final true pins cap-1 with activeDrop, which lets the test tell the state in memory from
  // the one on disk.
  fixture.write_index(record_json("cap-1", "present.png", "t", "Internal", true) + "," +
                      record_json("cap-2", "gone.png", "t") + "," +  // dropped
                      record_json("cap-3", "/elsewhere/gone.png", "t", "External") + "," +
                      record_json("cap-4", "sub/gone.png", "t") + "," +   // two components
                      record_json("cap-5", "/abs/gone.png", "t") + "," +  // absolute
                      record_json("cap-6", "gone.png", "t", "Scanner"));
  CaptureStoreOpen opened = fixture.open();
  EXPECT_EQ(opened.removed, 1u);
  EXPECT_EQ(opened.status, LoadStatus::loaded());
  std::vector<std::string> ids = fixture.store().with_index([](const auto& records) {
    std::vector<std::string> out;
    for (const CaptureRecord& record : records) {
      out.push_back(record.id);
      EXPECT_FALSE(record.refs.active_drop) << record.id;  // unpinned in memory
    }
    return out;
  });
  // Compared as a sequence: dropping a record must leave the others in file order.
  EXPECT_EQ(ids, (std::vector<std::string>{"cap-1", "cap-3", "cap-4", "cap-5", "cap-6"}));
  // Nothing is written at open: the file still holds the pin and the dropped record.
  EXPECT_NE(fixture.index_text().find("\"activeDrop\": true"), std::string::npos);
  EXPECT_NE(fixture.index_text().find("cap-2"), std::string::npos);
}

// The index writes each record as text straight away; it must be the record's JSON value
// written on one line, whatever the record holds.
TEST(CaptureRecords, AreWrittenAsTheirJsonValue) {
  // Leaves origin, refs and extra at their defaults, so a record made here is Internal, with both
  // flags off and no kept keys.
  auto record = [](std::string path) {
    CaptureRecord r;
    r.id = "cap-1";
    r.path = std::move(path);
    r.created_at = "2026-03-04T05:06:07.000+00:00";
    r.byte_size = 18446744073709551615u;
    return r;
  };
  // These paths take both branches of the text writer. Plain and non-ASCII text is copied, while
  // quotes, control characters and bytes that are not UTF-8 go through the JSON writer. \x7f is
  // not below 0x20 and needs no escape by itself.
  std::vector<std::pair<std::string, CaptureRecord>> cases = {
      {"plain", record("capture-1.png")},
      {"quotes, a backslash and control characters", record("/a \"b\"\\c\n\t\x01\x7f.png")},
      {"text beyond ASCII", record("/home/zoë/Bilder/Bildschirmfoto 📷.png")},
      {"bytes that are not UTF-8", record("/shots/\xff\xfe.png")},
  };
  CaptureRecord other = record("x.png");
  other.origin = Origin{Origin::Kind::Other, "Scan\"ner"};
  other.refs.active_drop = true;
  other.refs.extra["zeta"] = support::Json::array({1, "two"});
  // A key with a newline shows that kept keys are escaped like values are.
  other.refs.extra["alpha\n"] = nullptr;
  other.extra["note"] = support::Json{{"deep", {1.5, true}}};
  other.extra["Caption"] = "é";
  cases.emplace_back("kept keys and another origin", other);
  // Never read from a file: a kept key named like a known one.
  CaptureRecord shadowing = record("y.png");
  // A clash with a known key makes append_json hand the record to to_json, so the text must still
  // match.
  shadowing.extra["id"] = "other";
  shadowing.refs.extra["activeDrop"] = 1;
  cases.emplace_back("kept keys named like known ones", shadowing);

  for (const auto& [why, r] : cases) {
    // Starting with a bracket proves that the method appends and leaves the existing text alone.
    std::string text = "[";
    r.append_json(text);
    EXPECT_EQ(text, "[" + support::to_compact_json(r.to_json())) << why;
  }
}

TEST(CaptureIds, AreHexWithoutLeadingZerosAndUniqueWithinEightDraws) {
  testing::ScriptedRandom random;
  // Zero is the edge case for dropping leading zeros, as one digit must remain; the largest value
  // gives the full sixteen digits.
  random.queued = {0, 0xff, 0xffffffffffffffff};
  auto source = random.source();
  EXPECT_EQ(mint_id(source), "cap-0");
  EXPECT_EQ(mint_id(source), "cap-ff");
  EXPECT_EQ(mint_id(source), "cap-ffffffffffffffff");

  std::vector<CaptureRecord> records(1);
  records[0].id = "cap-7";
  // Seven draws hit the taken cap-7 and the eighth is free, so it is still accepted.
  random.queued = {7, 7, 7, 7, 7, 7, 7, 8};
  EXPECT_EQ(mint_unique_id(records, source), "cap-8");  // the eighth draw
  // Eight collisions use up the limit; the free 9 behind them must not be reached.
  random.queued = {7, 7, 7, 7, 7, 7, 7, 7, 9};
  EXPECT_EQ(mint_unique_id(records, source), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::capture_store
