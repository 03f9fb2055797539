/*
 * Checks the queue at two levels. The first tests work on values in memory: day conversion, new
 * events, the item limit and normalisation. The TelemetryQueueFile tests go through the
 * persistence layer in a temporary data directory, fixing the exact bytes written and the load
 * status that each kind of malformed or differently versioned file gives.
 */
#include "src/telemetry/telemetry_queue_document.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "src/persistence/test_data_dir.hpp"
#include "src/persistence/versioned_document.hpp"
#include "src/telemetry/telemetry_queue_file.hpp"

namespace tarnwick::telemetry {
namespace {

using persistence::CorruptionKind;
using persistence::LoadStatus;
using persistence::testing::TestDataDir;

const core::telemetry::TelemetryEventKind kAbnormal{
    core::telemetry::TelemetryEventKind::AbnormalExitDetected{}};

// The default time is already a UTC day, so normalisation leaves such an item alone and tests can
// name just the id.
QueuedEvent item(std::string id, std::string occurred_at = "2024-02-29T00:00:00Z") {
  return QueuedEvent{std::move(id), std::move(occurred_at), kAbnormal};
}

TEST(OccurredAtUtcTest, TheUtcDayOfAnyOffset) {
  struct Case {
    const char* text;
    std::optional<std::string> day;
  };
  // The first two cases cross midnight in opposite directions: 01:30 at +02:00 is 23:30 UTC on the
  // day before, and 23:30 at -01:00 is 00:30 UTC on the day after. February 30 has the right shape
  // but no such day exists, and a date without a time is not enough.
  const std::vector<Case> cases = {
      {"2024-03-01T01:30:00+02:00", "2024-02-29T00:00:00Z"},  // back over a leap day
      {"2024-02-29T23:30:00-01:00", "2024-03-01T00:00:00Z"},  // forward into March
      {"2026-12-14T07:24:31.123+00:00", "2026-12-14T00:00:00Z"},
      {"1999-12-31T23:59:59Z", "1999-12-31T00:00:00Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},  // already a day: unchanged
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-03-01", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(occurred_at_utc(c.text), c.day);
  }
}

TEST(QueuedEventTest, ANewEventHasAFreshVersionFourIdAndItsDay) {
  // The fixed 4 is the UUID version digit, and [89ab] covers the four values whose top bits are
  // the variant 10. Upper-case digits do not match.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto first = QueuedEvent::create("2024-03-01T01:30:00+02:00", kAbnormal);
  auto second = QueuedEvent::create("2024-03-01T01:30:00+02:00", kAbnormal);
  // Both must hold a value before the lines below dereference them.
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::regex_match(first->event_id, uuid)) << first->event_id;
  // The arguments were identical, so the difference can come only from the random id.
  EXPECT_NE(first->event_id, second->event_id);
  EXPECT_EQ(first->occurred_at, "2024-02-29T00:00:00Z");
  EXPECT_FALSE(QueuedEvent::create("not a time", kAbnormal));
  EXPECT_TRUE(std::regex_match(TelemetryQueueDocument::fresh().install_id, uuid));
}

TEST(TelemetryQueueDocumentTest, PushKeepsTheNewestThousand) {
  TelemetryQueueDocument full{"install", {}};
  // Ids e0 to e999 fill the queue exactly to the limit, so nothing is dropped until the next push
  // removes e0.
  for (int i = 0; i < 1000; ++i) full.push(item("e" + std::to_string(i)));
  ASSERT_EQ(full.items.size(), 1000u);
  full.push(item("newest"));
  EXPECT_EQ(full.items.size(), 1000u);
  EXPECT_EQ(full.items.front().event_id, "e1");
  EXPECT_EQ(full.items.back().event_id, "newest");

  // A longer list read from disk shrinks to the limit at the next push.
  TelemetryQueueDocument over{"install", {}};
  // Fills `items` directly, because push would trim the list on the way. With the new event there
  // are 1501, so the oldest 501, o0 to o500, must go and o501 becomes the first.
  for (int i = 0; i < 1500; ++i) over.items.push_back(item("o" + std::to_string(i)));
  over.push(item("newest"));
  EXPECT_EQ(over.items.size(), 1000u);
  EXPECT_EQ(over.items.front().event_id, "o501");
  EXPECT_EQ(over.items.back().event_id, "newest");
}

TEST(TelemetryQueueDocumentTest, NormalizeRewritesDaysAndDropsUnreadableTimes) {
  // One item for each path: "a" moves back to the previous UTC day, "b" does not parse and is
  // removed, and "c" is already in written form.
  TelemetryQueueDocument document{
      "install", {item("a", "2024-03-01T01:30:00+02:00"), item("b", "last week"), item("c")}};
  EXPECT_TRUE(document.normalize_occurred_at());
  EXPECT_EQ(document.items,
            (std::vector<QueuedEvent>{item("a", "2024-02-29T00:00:00Z"), item("c")}));
  // The second call finds only written days, which shows that normalising is stable and reports no
  // false change.
  EXPECT_FALSE(document.normalize_occurred_at());
}

TEST(TelemetryQueueFileTest, SavesPrettyJsonInKeyOrder) {
  TestDataDir data;
  TelemetryQueueDocument document{"install-1", {item("e1")}};
  ASSERT_TRUE(persistence::atomic_write::save<TelemetryQueueFile>(
      data.dir(), document, persistence::DirectoryFlush::Skip));
  // Compares the file as text, so key order, two-space indentation and the final newline are part
  // of what is fixed here. A change to any of them fails this test even if the file would still
  // load.
  EXPECT_EQ(data.read("telemetry-queue.json"),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"installId\": \"install-1\",\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"eventId\": \"e1\",\n"
            "      \"occurredAt\": \"2024-02-29T00:00:00Z\",\n"
            "      \"event\": {\n"
            "        \"kind\": \"abnormalExitDetected\"\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}\n");
  auto loaded = persistence::read::load<TelemetryQueueFile>(data.dir());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->status, LoadStatus::loaded());
  EXPECT_EQ(loaded->document, document);

  // Saves again over the existing file. An empty list stays on one line as [] and the installation
  // id is kept.
  ASSERT_TRUE(persistence::atomic_write::save<TelemetryQueueFile>(
      data.dir(), TelemetryQueueDocument{"install-1", {}}, persistence::DirectoryFlush::Skip));
  EXPECT_EQ(data.read("telemetry-queue.json"),
            "{\n  \"schemaVersion\": 1,\n  \"installId\": \"install-1\",\n  \"items\": []\n}\n");
}

TEST(TelemetryQueueFileTest, ReadsStrictly) {
  const std::string event = R"({"kind":"abnormalExitDetected"})";
  struct Case {
    const char* why;
    std::string file;
    LoadStatus status;
  };
  // Shared by the cases whose version is current but whose body the strict reader refuses.
  const LoadStatus unreadable =
      LoadStatus::recovered_from_corruption(CorruptionKind::UnreadableBody);
  // Several failing items carry "x" as their time. The reader does not parse times, so these cases
  // fail for the stated reason and not because of the "x". The last two cases have well-formed
  // bodies and are turned away for their version alone.
  const std::vector<Case> cases = {
      {"an item as an array of its three values",
       R"({"schemaVersion":1,"installId":"i","items":[["e1","2024-02-29T00:00:00Z",)" + event +
           "]]}",
       LoadStatus::loaded()},
      {"no items", R"({"schemaVersion":1,"installId":"","items":[]})", LoadStatus::loaded()},
      {"an extra top-level key", R"({"schemaVersion":1,"installId":"i","items":[],"extra":1})",
       unreadable},
      {"an extra item key",
       R"({"schemaVersion":1,"installId":"i","items":[{"eventId":"e","occurredAt":"x","event":)" +
           event + R"(,"more":true}]})",
       unreadable},
      {"an extra key inside the event",
       R"({"schemaVersion":1,"installId":"i","items":[{"eventId":"e","occurredAt":"x","event":{"kind":"abnormalExitDetected","agent":"codex"}}]})",
       unreadable},
      {"a missing item key",
       R"({"schemaVersion":1,"installId":"i","items":[{"eventId":"e","event":)" + event + "}]}",
       unreadable},
      {"an item array of two values", R"({"schemaVersion":1,"installId":"i","items":[["e","x"]]})",
       unreadable},
      {"an item array of four values",
       R"({"schemaVersion":1,"installId":"i","items":[["e","x",)" + event + ",1]]}", unreadable},
      {"a missing installId", R"({"schemaVersion":1,"items":[]})", unreadable},
      {"a number as installId", R"({"schemaVersion":1,"installId":7,"items":[]})", unreadable},
      {"items not a list", R"({"schemaVersion":1,"installId":"i","items":{}})", unreadable},
      {"a repeated key", R"({"schemaVersion":1,"installId":"i","installId":"j","items":[]})",
       unreadable},
      {"version 0 has no migration", R"({"schemaVersion":0,"installId":"i","items":[]})",
       LoadStatus::recovered_from_corruption(CorruptionKind::UnsupportedSchemaVersion)},
      {"a newer version", R"({"schemaVersion":2,"installId":"i","items":[]})",
       LoadStatus::recovered_from_newer_version(2, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new directory for each case, so a .bak file found below was made by this case and not by
    // an earlier one.
    TestDataDir data;
    data.write("telemetry-queue.json", c.file);
    auto loaded = persistence::read::load<TelemetryQueueFile>(data.dir());
    // Loading succeeds even for a bad file; the problem shows in the status, not as an error.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, c.status) << loaded->status.debug();
    if (c.status != LoadStatus::loaded()) {
      // After a recovery the caller gets the default document, with its empty installation id, and
      // the refused file is kept under the .bak name.
      EXPECT_EQ(loaded->document, TelemetryQueueDocument{});
      EXPECT_TRUE(data.exists("telemetry-queue.json.bak"));
    }
  }
}

}  // namespace
}  // namespace tarnwick::telemetry
