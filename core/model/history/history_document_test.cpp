#include "core/model/history/history_document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/json_fixture.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using support::Json;

HistoryRecord record(std::string at, std::optional<std::string> drop_id = std::nullopt,
                     std::vector<std::string> capture_ids = {},
                     std::vector<std::string> legacy_names = {}) {
  HistoryRecord r;
  r.at = std::move(at);
  r.drop_id = std::move(drop_id);
  r.capture_ids = std::move(capture_ids);
  r.legacy_capture_names = std::move(legacy_names);
  r.result = HistoryResult::Known::Done;
  return r;
}

std::vector<std::string> times_of(const std::vector<HistoryRecord>& records) {
  std::vector<std::string> times;
  for (const auto& r : records) times.push_back(r.at);
  return times;
}

TEST(HistoryDocument, BodyKeepsUnknownTopLevelKeysAfterRecordsInByteOrder) {
  auto document = HistoryDocument::from_json(support::parse_fixture(R"({
    "zeta": 1, "schemaVersion": 1, "records": [{"at": "t", "result": "failed"}], "Alpha": "a",
    "beta": null
  })"));
  ASSERT_TRUE(document) << document.error().describe();
  EXPECT_EQ(support::to_pretty_json(document->to_json()), R"({
  "records": [
    {
      "dropId": null,
      "captureIds": [],
      "target": null,
      "at": "t",
      "action": null,
      "result": "failed",
      "attempts": []
    }
  ],
  "Alpha": "a",
  "beta": null,
  "zeta": 1
}
)");
}

TEST(HistoryDocument, MissingRecordsIsAnEmptyHistoryWrittenAsAnEmptyList) {
  auto document = HistoryDocument::from_json(support::parse_fixture("{}"));
  ASSERT_TRUE(document) << document.error().describe();
  EXPECT_TRUE(document->records.empty());
  EXPECT_EQ(support::to_compact_json(document->to_json()), R"({"records":[]})");
}

TEST(HistoryDocument, OneBadRecordFailsTheWholeDocument) {
  struct Case {
    std::string_view body;
    std::string_view path;
  };
  const Case cases[] = {
      {R"({"records": null})", "$.records"},
      {R"({"records": {}})", "$.records"},
      {R"({"records": [1]})", "$.records[0]"},
      {R"({"records": [{"at": "t", "result": "done"}, {"at": 1, "result": "done"}]})",
       "$.records[1].at"},
      {"[]", "$"},
  };
  for (const auto& c : cases) {
    auto document = HistoryDocument::from_json(support::parse_fixture(c.body));
    ASSERT_FALSE(document) << c.body;
    EXPECT_EQ(document.error().path, c.path) << c.body << ": " << document.error().describe();
  }
}

TEST(HistoryDocument, PushKeepsTheNewestThousandRecords) {
  HistoryDocument document;
  for (int i = 0; i < 1000; ++i) document.push(record("t" + std::to_string(i)));
  ASSERT_EQ(document.records.size(), 1000u);
  EXPECT_EQ(document.records.front().at, "t0");

  document.push(record("newest"));
  ASSERT_EQ(document.records.size(), 1000u);
  EXPECT_EQ(document.records.front().at, "t1");
  EXPECT_EQ(document.records[998].at, "t999");
  EXPECT_EQ(document.records.back().at, "newest");
}

TEST(HistoryDocument, PushTrimsADocumentReadAboveTheCap) {
  HistoryDocument document;
  for (int i = 0; i < 1005; ++i) document.records.push_back(record("t" + std::to_string(i)));
  document.push(record("newest"));
  ASSERT_EQ(document.records.size(), 1000u);
  EXPECT_EQ(document.records.front().at, "t6");
  EXPECT_EQ(document.records.back().at, "newest");
}

// A Drop's record with a note of `note_bytes` bytes of `fill`.
HistoryRecord noted(int drop, std::size_t note_bytes, char fill = 'n') {
  HistoryRecord r = record("2026-12-13T19:20:56.123+00:00", "drop-" + std::to_string(drop),
                           {"cap-" + std::to_string(drop)});
  r.prompt = std::string(note_bytes, fill);
  return r;
}

// A Drop's record that takes `bytes` bytes on one line.
HistoryRecord taking(int drop, std::size_t bytes) {
  HistoryRecord r = noted(drop, 0);
  r.prompt->append(bytes - support::to_compact_json(r.to_json()).size(), 'n');
  return r;
}

// The file's bytes as a fresh document measures them, none measured before.
std::size_t measured_afresh(const HistoryDocument& document) {
  HistoryDocument fresh;
  fresh.records = document.records;
  fresh.kept = document.kept;
  return fresh.stored_bytes();
}

// The size of the whole file is kept within what is read back as records are pushed: the
// oldest go by their bytes as well as by their count, the newest always stays, and a
// record too large on its own keeps the start of its note and says so.
TEST(HistoryDocument, PushKeepsTheFileWithinWhatIsReadBack) {
  struct Case {
    const char* why;
    std::size_t records;  // long-note records already held, about 40 KiB each
    std::size_t room;     // bytes left under the bound before the push
    HistoryRecord pushed;
    HistoryTrim trim;
    std::size_t kept_after;  // records held afterwards
  };
  const std::size_t long_note = 40'000;
  const Case cases[] = {
      // Room to spare: nothing goes.
      {"a short record into room", 600, 1000, noted(1000, 10), {}, 601},
      // One byte short: the oldest record goes, however small the newcomer.
      {"a short record one byte too many", 600, 1000, taking(1000, 1000), {1, false, false}, 600},
      // A note larger than one old record but smaller than two: two go.
      {"a note larger than one old record",
       600,
       0,
       noted(1000, long_note + 100),
       {2, false, false},
       599},
      // Control characters are written as six bytes each: four MiB of them pass the bound
      // alone. Everything older goes and the note keeps what fits, with the mark.
      {"a note that alone escapes past the bound",
       600,
       0,
       noted(1000, 4u << 20, '\x01'),
       {600, true, false},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    HistoryDocument document;
    // Kept keys count too.
    document.kept["fromANewerVersion"] = Json::array({1, 2});
    for (std::size_t i = 0; i < c.records; ++i) {
      document.records.push_back(noted(static_cast<int>(i), long_note));
    }
    // The last old record's note takes the file to `room` bytes under the bound.
    const std::size_t before = measured_afresh(document);
    ASSERT_LT(before, kHistoryMaxFileBytes - c.room);
    document.records.back().prompt->append(kHistoryMaxFileBytes - c.room - before, 'n');
    ASSERT_EQ(measured_afresh(document), kHistoryMaxFileBytes - c.room);

    const std::string pushed_id = *c.pushed.drop_id;
    EXPECT_EQ(document.push(c.pushed), c.trim);
    EXPECT_EQ(document.records.size(), c.kept_after);
    EXPECT_EQ(document.records.back().drop_id, pushed_id);
    EXPECT_LE(document.stored_bytes(), kHistoryMaxFileBytes);
    EXPECT_EQ(document.stored_bytes(), measured_afresh(document));
    const std::string& note = *document.records.back().prompt;
    EXPECT_EQ(note.ends_with(kShortenedNoteMark), c.trim.note_shortened);
    if (c.trim.note_shortened) {
      // Cut where one more character would not have fitted.
      EXPECT_GT(document.stored_bytes() + 6, kHistoryMaxFileBytes);
      EXPECT_EQ(note.find_first_not_of('\x01'), note.size() - kShortenedNoteMark.size());
    }
  }
}

// A record that does not fit even without its note is left out, and the history stays.
TEST(HistoryDocument, ARecordTooLargeWithoutItsNoteIsLeftOut) {
  HistoryDocument document;
  document.push(noted(1, 10));
  HistoryRecord huge = noted(2, 10);
  huge.capture_ids.assign(1, std::string(kHistoryMaxFileBytes, 'c'));
  EXPECT_EQ(document.push(huge), (HistoryTrim{0, false, true}));
  ASSERT_EQ(document.records.size(), 1u);
  EXPECT_EQ(document.records[0].drop_id, "drop-1");
}

TEST(HistoryDocument, RemoveMatchingTakesOutRecordsWithAnEqualKey) {
  // "b1" and "b2" differ only in a field that is not part of the key.
  auto b1 = record("b", "drop-2", {"cap-1", "cap-2"});
  auto b2 = b1;
  b2.prompt = "a note";
  const std::vector<HistoryRecord> fixture = {
      record("a", "drop-1", {"cap-1"}), b1, b2, record("c", std::nullopt, {}, {"old.png"}),
      record("d", "drop-4", {"cap-3"}),
  };
  auto key = [](std::string at, std::optional<std::string> drop_id, std::vector<std::string> ids,
                std::vector<std::string> legacy = {}) {
    return HistoryRecordKey{std::move(at), std::move(drop_id), std::move(ids), std::move(legacy)};
  };
  struct Case {
    std::string_view name;
    std::vector<HistoryRecordKey> keys;
    std::vector<std::string> removed;  // by `at`, in document order
  };
  const Case cases[] = {
      {"no keys", {}, {}},
      {"identical records go together", {key("b", "drop-2", {"cap-1", "cap-2"})}, {"b", "b"}},
      {"absent drop id matches absent", {key("c", std::nullopt, {}, {"old.png"})}, {"c"}},
      {"a drop id never matches an absent one", {key("c", "drop-3", {}, {"old.png"})}, {}},
      {"an absent drop id never matches a present one", {key("a", std::nullopt, {"cap-1"})}, {}},
      {"capture ids in another order", {key("b", "drop-2", {"cap-2", "cap-1"})}, {}},
      {"legacy names are part of the key", {key("c", std::nullopt, {})}, {}},
      {"several keys, one repeated",
       {key("d", "drop-4", {"cap-3"}), key("a", "drop-1", {"cap-1"}),
        key("d", "drop-4", {"cap-3"})},
       {"a", "d"}},
  };
  for (const auto& c : cases) {
    HistoryDocument document;
    document.records = fixture;
    document.kept = {{"extra", Json(1)}};
    auto removed = document.remove_matching(c.keys);
    EXPECT_EQ(times_of(removed), c.removed) << c.name;
    EXPECT_EQ(removed.size() + document.records.size(), fixture.size()) << c.name;
    EXPECT_EQ(document.kept.size(), 1u) << c.name;
    for (const auto& r : removed) {
      EXPECT_TRUE(std::find(c.keys.begin(), c.keys.end(), HistoryRecordKey::of(r)) != c.keys.end())
          << c.name;
    }
    for (const auto& r : document.records) {
      EXPECT_TRUE(std::find(c.keys.begin(), c.keys.end(), HistoryRecordKey::of(r)) == c.keys.end())
          << c.name;
    }
  }
}

TEST(HistoryDocument, RemoveMatchingKeepsTheRestInOrder) {
  HistoryDocument document;
  for (std::string at : {"a", "b", "c", "d", "e"}) document.push(record(at));
  auto removed = document.remove_matching(
      {HistoryRecordKey{"d", std::nullopt, {}, {}}, HistoryRecordKey{"b", std::nullopt, {}, {}}});
  EXPECT_EQ(times_of(removed), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(times_of(document.records), (std::vector<std::string>{"a", "c", "e"}));
}

}  // namespace
}  // namespace tarnwick::core
