/*
 * Checks the bundle's rules through its public methods: what building refuses, what each edit
 * does, and what it leaves behind when refused. Bundles are made by `bundle_of` from short ids
 * such as "a", since the class does not check the form of an id, and order is compared through
 * `capture_ids`. Refusals are compared by kind or by exact text, so rewording an error message
 * means changing these tests too.
 */
#include "core/model/context_bundles/context_bundle.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using Availability = ContextBundleAvailability;
using EditErrorKind = ContextBundleEditError::Kind;

ContextBundleItem item(std::string id, Availability availability = Availability::Available) {
  return ContextBundleItem{std::move(id), availability};
}

// Meant for lists that are valid; tests that expect a refusal call `try_from_items` themselves to
// see the error.
ContextBundle bundle_of(std::vector<ContextBundleItem> items) {
  return ContextBundle::try_from_items(std::move(items)).value();
}

std::vector<std::string> ids(const ContextBundle& bundle) { return bundle.capture_ids(); }

TEST(ContextBundle, BuildingRefusesEmptyAndRepeatedIds) {
  auto empty = ContextBundle::try_from_items({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "a context bundle cannot be empty");

  auto repeated = ContextBundle::try_from_items({item("a"), item("b"), item("a")});
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().kind, EditErrorKind::DuplicateCapture);
  EXPECT_EQ(repeated.error().text(), "capture a is already in the context bundle");

  // Ids are compared as bytes: no case folding, no trimming.
  EXPECT_TRUE(ContextBundle::try_from_items({item("cap-a"), item("cap-A"), item("cap-a ")}));
}

TEST(ContextBundle, UnavailableItemsOnly) {
  auto bundle =
      bundle_of({item("a", Availability::MissingFile), item("b", Availability::UnknownCapture)});
  EXPECT_EQ(bundle.first_unavailable_ordinal(), 1u);
  // Building does not require an available item, and with none to choose the first one represents
  // the bundle.
  EXPECT_EQ(bundle.representative_capture_id(), "a");
}

TEST(ContextBundle, FirstUnavailableAndRepresentative) {
  auto bundle = bundle_of({item("a"), item("b"), item("c", Availability::MissingFile)});
  EXPECT_EQ(bundle.first_unavailable_ordinal(), 3u);
  EXPECT_EQ(bundle_of({item("a"), item("b")}).first_unavailable_ordinal(), std::nullopt);
  // The representative is the first available item, so "x" is passed over although it comes first.
  EXPECT_EQ(
      bundle_of({item("x", Availability::ValidationFailed), item("y")}).representative_capture_id(),
      "y");
}

TEST(ContextBundle, AppendIsAllOrNothing) {
  auto bundle = bundle_of({item("a"), item("b")});
  auto twice = bundle.append_many({item("c"), item("c")});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), (ContextBundleEditError{EditErrorKind::DuplicateCapture, "c", 0, 0}));
  // "d" is new and precedes the offending "b", so finding a, b unchanged below proves that the
  // check covers the whole list before anything is added.
  auto existing = bundle.append_many({item("d"), item("b")});
  ASSERT_FALSE(existing);
  EXPECT_EQ(existing.error().capture_id, "b");
  EXPECT_EQ(ids(bundle), (std::vector<std::string>{"a", "b"}));

  // Appending nothing succeeds, unlike building a bundle from nothing.
  EXPECT_TRUE(bundle.append_many({}));
  EXPECT_TRUE(bundle.append_many({item("c"), item("d", Availability::MissingFile)}));
  EXPECT_EQ(ids(bundle), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(ContextBundle, MoveTo) {
  struct Case {
    std::size_t from, to;
    std::vector<std::string> order;
  };
  // `to` is the final position of the moved item, so moving forward and moving backward are both
  // covered; a slip of one place would show in the first or third case.
  const Case moves[] = {
      {0, 2, {"b", "c", "a"}},
      {2, 0, {"c", "a", "b"}},
      {0, 1, {"b", "a", "c"}},
  };
  for (const auto& c : moves) {
    auto bundle = bundle_of({item("a"), item("b"), item("c")});
    ASSERT_TRUE(bundle.move_to(c.from, c.to));
    EXPECT_EQ(ids(bundle), c.order) << c.from << " -> " << c.to;
  }

  struct Refusal {
    std::size_t from, to;
    const char* text;
  };
  // The index in the text is the one that failed: 5 is the target in the third case. The last case
  // shows that range is checked before equality.
  const Refusal refusals[] = {
      {1, 1, "bundle item 1 is already in that position"},
      {3, 0, "bundle index 3 is outside its 3 items"},
      {0, 5, "bundle index 5 is outside its 3 items"},
      {7, 7, "bundle index 7 is outside its 3 items"},
  };
  for (const auto& c : refusals) {
    auto bundle = bundle_of({item("a"), item("b"), item("c")});
    auto moved = bundle.move_to(c.from, c.to);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().text(), c.text);
    EXPECT_EQ(ids(bundle), (std::vector<std::string>{"a", "b", "c"}));
  }
}

TEST(ContextBundle, RemoveKeepsOneAvailableItem) {
  auto only = bundle_of({item("a", Availability::MissingFile)});
  // The sole item is unavailable, yet the answer is Empty and not NoAvailableItem, because the
  // size is checked first.
  EXPECT_EQ(only.remove_at(0).error().kind, EditErrorKind::Empty);
  EXPECT_EQ(only.remove_at(1).error().text(), "bundle index 1 is outside its 1 items");

  auto mixed = bundle_of({item("a", Availability::MissingFile), item("b")});
  // "b" is the only available item and cannot go, while the unavailable "a" may be removed
  // afterwards, leaving "b" alone.
  auto last_available = mixed.remove_at(1);
  ASSERT_FALSE(last_available);
  EXPECT_EQ(last_available.error().text(), "a context bundle must retain one available item");
  ASSERT_TRUE(mixed.remove_at(0));
  EXPECT_EQ(ids(mixed), (std::vector<std::string>{"b"}));

  auto two = bundle_of({item("a"), item("b"), item("c")});
  ASSERT_TRUE(two.remove_at(1));
  EXPECT_EQ(ids(two), (std::vector<std::string>{"a", "c"}));
}

TEST(ContextBundle, SetAvailabilityAnswersThePosition) {
  auto bundle = bundle_of({item("a"), item("b")});
  // "b" has index 1, so its position is 2; the lookup at the end finds the same position, which
  // shows that the change was stored.
  EXPECT_EQ(bundle.set_availability("b", Availability::ValidationFailed), 2u);
  EXPECT_EQ(bundle.set_availability("z", Availability::MissingFile), std::nullopt);
  EXPECT_EQ(bundle.first_unavailable_ordinal(), 2u);
}

TEST(ContextBundle, JsonForm) {
  auto bundle = bundle_of({item("cap-1"), item("cap-2", Availability::UnknownCapture)});
  const char* text = R"({"items":[{"captureId":"cap-1","availability":"available"},)"
                     R"({"captureId":"cap-2","availability":"unknownCapture"}]})";
  // The text is compared exactly, which fixes the order of the keys as well as their names.
  EXPECT_EQ(support::to_compact_json(bundle.to_json()), text);
  EXPECT_EQ(ContextBundle::from_json(support::parse_json(text).value()).value(), bundle);

  // A document cannot smuggle in a bundle that breaks the rules.
  for (const char* bad : {R"({"items":[]})",
                          R"({"items":[{"captureId":"a","availability":"available"},)"
                          R"({"captureId":"a","availability":"missingFile"}]})",
                          R"({"items":[{"captureId":"a","availability":"gone"}]})",
                          R"({"items":[{"captureId":"a"}]})"}) {
    // The four texts hold no items, a repeated id with differing availability, an availability
    // name that does not exist, and an item without its availability.
    EXPECT_FALSE(ContextBundle::from_json(support::parse_json(bad).value())) << bad;
  }
}

}  // namespace
}  // namespace tarnwick::core
