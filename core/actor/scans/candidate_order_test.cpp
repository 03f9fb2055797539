/*
 * Pins down the accepted and refused time formats, the day count and both sort orders. Sort tests
 * build rows with only the fields that matter, make the recency map from them and compare the
 * result as strings. Several inputs tie on purpose, to show which rule decides next.
 */
#include "core/actor/scans/candidate_order.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

std::optional<std::int64_t> millis(std::string_view text) {
  auto parsed = Recency::parse(text);
  if (!parsed) return std::nullopt;
  return parsed->millis;
}

TEST(RecencyParse, AcceptedFormsGiveTheInstantInUtcMilliseconds) {
  // The expected value relies on days_from_civil, which is checked against plain numbers further
  // down.
  const std::int64_t ten_utc = (days_from_civil(2024, 5, 1) * 86400 + 10 * 3600) * 1000;
  struct Case {
    std::string_view text;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", ten_utc},
      {"2024-05-01T12:00:00+02:00", ten_utc},
      {"2024-05-01t12:00:00+0200", ten_utc},
      {"2024-05-01 07:30:00-02:30", ten_utc},
      {"2024-05-01 10:00:00.5Z", ten_utc + 500},
      {"2024-05-01T10:00:00,05z", ten_utc + 50},
      {"2024-05-01T10:00:00.123456Z", ten_utc + 123},
      {"2024-05-01T10:00:00.123Z", ten_utc + 123},
      {"2024-05-01T09:59:60Z", ten_utc},  // a leap second counts on
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.999Z", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(millis(c.text), c.expected) << c.text;
}

TEST(RecencyParse, DayThirtyOfFebruaryCountsOnIntoMarch) {
  // The parser allows day 31 in every month and the day count simply runs on: February 2024 has 29
  // days, so day 30 is 1 March.
  EXPECT_EQ(millis("2024-02-30T00:00:00Z"), millis("2024-03-01T00:00:00Z"));
  EXPECT_EQ(millis("2023-04-31T00:00:00Z"), millis("2023-05-01T00:00:00Z"));
}

TEST(RecencyParse, RefusedForms) {
  const std::string_view refused[] = {
      "",
      "2024-05-01T10:00:00",        // no zone
      "2024-05-01T10:00:00.Z",      // separator without digits
      "2024-13-01T10:00:00Z",       // month 13
      "2024-00-01T10:00:00Z",       // month 0
      "2024-05-00T10:00:00Z",       // day 0
      "2024-05-32T10:00:00Z",       // day 32
      "2024-05-01T24:00:00Z",       // hour 24
      "2024-05-01T10:60:00Z",       // minute 60
      "2024-05-01T10:00:61Z",       // second 61
      "2024-05-01T10:00:00+0200x",  // trailing bytes after the zone
      "2024-05-01T10:00:00Zx",
      "2024-05-01T10:00:00+24:00",
      "2024-05-01T10:00:00+02:60",
      "2024-05-01T10:00:00+2:00",
      "2024-05-01T10:00:00+02",
      "2024-05-01X10:00:00Z",
      "2024/05/01T10:00:00Z",
      "2024-05-01T10:00:0aZ",
  };
  for (auto text : refused) EXPECT_FALSE(Recency::parse(text).has_value()) << text;
}

TEST(DaysFromCivil, KnownDays) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // January belongs to the March-based year 1599, in era 3: 3 * 146097 + 146037 - 719468 =
  // -135140.
  EXPECT_EQ(days_from_civil(1600, 1, 1), -135140);
}

SessionEntry row(std::string id, std::string last_seen, std::string container = "",
                 std::string title = "") {
  SessionEntry entry;
  entry.key.id = std::move(id);
  entry.last_seen_at = std::move(last_seen);
  entry.container = std::move(container);
  entry.title = std::move(title);
  return entry;
}

// The title is added only when set, which lets a test tell rows with the same id apart.
std::vector<std::string> ids(const std::vector<SessionEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.key.id + (r.title.empty() ? "" : "/" + r.title));
  return out;
}

TEST(OrderCandidates, RecentFirstPutsNewerFirstThenRowsWithoutRecencyByIdBytes) {
  std::vector<SessionEntry> rows = {
      row("c", ""),
      row("b", "2024-05-01T10:00:00Z"),
      row("a", "2024-05-01T12:00:00+02:00"),
      row("a2", "not a time"),
      row("new", "2024-05-02T00:00:00Z"),
      row("B", ""),
  };
  auto ordered = order_candidates(rows, true, recency_map(rows));
  // Rows a and b are the same instant written in two zones, so the id decides between them. "not a
  // time" counts like an empty text, and B comes before a2 because capitals have lower byte
  // values.
  EXPECT_EQ(ids(ordered), (std::vector<std::string>{"new", "a", "b", "B", "a2", "c"}));
}

TEST(OrderCandidates, RecencyMapKeepsTheLaterRowOfOneId) {
  // The last x row has no time and overwrites the recency of the first, although that one parsed.
  std::vector<SessionEntry> rows = {row("x", "2024-05-01T10:00:00Z"), row("y", ""), row("x", "")};
  auto map = recency_map(rows);
  EXPECT_FALSE(map.at("x").has_value());
  // Both x rows now have no recency, so the order is by id: x, x, y; stable between x's.
  rows[0].title = "first";
  // Titles are set after the map was built, which is harmless: the map is keyed by id, and the
  // recent-first order does not compare titles. They only make the two x rows visible in the
  // result.
  rows[2].title = "second";
  EXPECT_EQ(ids(order_candidates(rows, true, map)),
            (std::vector<std::string>{"x/first", "x/second", "y"}));
}

TEST(OrderCandidates, ByNameUsesContainerTitleThenIdAndIsStable) {
  std::vector<SessionEntry> rows = {
      row("2", "", "work", "b"),
      row("1", "", "work", "b"),
      row("9", "", "Work", "z"),
      row("5", "", "work", "a"),
      row("1", "2024-05-01T10:00:00Z", "work", "b"),
  };
  auto ordered = order_candidates(rows, false, recency_map(rows));
  // The time is part of the string because nothing else separates the two rows with id 1.
  std::vector<std::string> got;
  for (const auto& r : ordered)
    got.push_back(r.container + "/" + r.title + "/" + r.key.id + "/" + r.last_seen_at);
  // "Work" comes before "work" by bytes. The two rows with id 1 are equal in container, title and
  // id, so they keep their input order; the recency of the second has no effect in this mode.
  EXPECT_EQ(got, (std::vector<std::string>{"Work/z/9/", "work/a/5/", "work/b/1/",
                                           "work/b/1/2024-05-01T10:00:00Z", "work/b/2/"}));
}

}  // namespace
}  // namespace tarnwick::core
