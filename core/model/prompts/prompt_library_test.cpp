/*
 * Checks the library's JSON form, its lookup of a body by id and its choice of a fresh id. Reading
 * is tested as lenient about rules and strict about types: duplicates and dangling slots load,
 * while a wrong type or an out-of-range number is refused with its exact path. Most tests share
 * one small library with a single template bound to a slot.
 */
#include "core/model/prompts/prompt_library.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using support::Json;

// 4294967295, the top of the id range, which fresh_id must not hand out.
constexpr std::uint32_t kLastId = std::numeric_limits<std::uint32_t>::max();

// Unwraps the parse at once, so the text must be well-formed JSON and only errors of the library's
// own reading reach the caller.
support::JsonResult<PromptLibrary> read_library(std::string_view text) {
  return PromptLibrary::from_json(support::parse_json(text).value());
}

// Template 3 on slot 2 with next_id 4. The numbers all differ, so swapping two of them in the JSON
// shows up in a comparison.
PromptLibrary review_library() {
  PromptLibrary library;
  library.templates = {{PromptTemplateId{3}, "Review", "{image_path}"}};
  library.slots = {{2, PromptTemplateId{3}}};
  library.next_id = PromptTemplateId{4};
  return library;
}

TEST(PromptLibraryJson, WritesEveryKeyInOrder) {
  EXPECT_EQ(support::to_compact_json(PromptLibrary().to_json()),
            R"({"templates":[],"slots":[],"nextId":1})");
  EXPECT_EQ(support::to_compact_json(review_library().to_json()),
            R"({"templates":[{"id":3,"name":"Review","body":"{image_path}"}],)"
            R"("slots":[{"slot":2,"template":3}],"nextId":4})");
  // A round trip through both writers: what is written must read back as an equal library.
  EXPECT_EQ(read_library(support::to_compact_json(review_library().to_json())).value(),
            review_library());
  EXPECT_EQ(read_library(support::to_pretty_json(review_library().to_json())).value(),
            review_library());
}

TEST(PromptLibraryJson, ReadsObjectsArraysAndDefaults) {
  EXPECT_EQ(read_library("{}").value(), PromptLibrary());
  EXPECT_EQ(read_library("[]").value(), PromptLibrary());
  EXPECT_EQ(read_library(R"({"templates": []})").value(), PromptLibrary());
  // An explicit 0 is kept and not replaced by the default of 1; the fresh id cases below start
  // from 0 as well.
  EXPECT_EQ(read_library(R"({"nextId": 0})").value().next_id, PromptTemplateId{0});

  // Extra keys anywhere are dropped.
  EXPECT_EQ(
      read_library(R"({"templates": [{"id": 3, "name": "Review", "body": "{image_path}", "x": 1}],
                     "slots": [{"template": 3, "slot": 2, "y": 2}], "nextId": 4, "extra": true})")
          .value(),
      review_library());
  // The same library by position: templates, slots, next id. Inside, a slot binding is [slot,
  // template], so [2, 3] is slot 2 for template 3.
  EXPECT_EQ(read_library(R"([[[3, "Review", "{image_path}"]], [[2, 3]], 4])").value(),
            review_library());

  // A hand-edited library that breaks the edit rules still loads as it stands.
  const std::string long_name(60, 'n');
  // Breaks several rules at once: id 5 appears twice, two names differ only in case, one name has
  // 60 characters, bodies lack the image path, slot 4 names the absent template 77, and nextId 2
  // is below the ids in use.
  auto hand_edited = read_library(R"({"templates": [{"id": 5, "name": "Review", "body": "no path"},
                                           {"id": 5, "name": "review", "body": ""},
                                           {"id": 9, "name": ")" +
                                  long_name + R"(", "body": "x"}],
                             "slots": [{"slot": 4, "template": 77}], "nextId": 2})");
  ASSERT_TRUE(hand_edited);
  EXPECT_EQ(hand_edited->templates.size(), 3u);
  EXPECT_EQ(hand_edited->templates[2].name, long_name);
  EXPECT_EQ(hand_edited->slots, (std::vector<TemplateSlotBinding>{{4, PromptTemplateId{77}}}));
}

TEST(PromptLibraryJson, Refusals) {
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  // Leaving a key out gives its default, but an explicit null for "slots" is an error. An outer
  // array may be shorter than three elements, while the array of a template entry must have
  // exactly three. Paths follow the form that was sent: a slot in an object ends in ".slot", the
  // same slot in an array ends in "[0]".
  const Case cases[] = {
      {R"("lib")", R"(invalid type: string "lib", expected struct PromptLibrary at $)"},
      {"[[], [], 1, 2]", "invalid length 4, expected at most 3 elements at $"},
      {R"({"templates": {}})", "invalid type: map, expected a sequence at $.templates"},
      {R"({"slots": null})", "invalid type: null, expected a sequence at $.slots"},
      {R"({"templates": [{"id": 1, "name": "a"}]})", "missing field `body` at $.templates[0]"},
      {R"({"templates": [[1, "a"]]})",
       "invalid length 2, expected struct PromptTemplateEntry with 3 elements at $.templates[0]"},
      {R"({"templates": ["a"]})",
       R"(invalid type: string "a", expected struct PromptTemplateEntry at $.templates[0])"},
      {R"({"templates": [{"id": -1, "name": "a", "body": "b"}]})",
       "invalid value: integer `-1`, expected a non-negative integer at $.templates[0].id"},
      {R"({"slots": [{"slot": 0, "template": 1}]})",
       "session shortcut slot 0 is not 1 to 9 at $.slots[0].slot"},
      {R"({"slots": [[10, 1]]})", "session shortcut slot 10 is not 1 to 9 at $.slots[0][0]"},
      {R"({"slots": [{"slot": 256, "template": 1}]})",
       "invalid value: integer `256`, expected an integer of at most 255 at $.slots[0].slot"},
      {R"({"slots": [{"slot": 1}]})", "missing field `template` at $.slots[0]"},
      {R"({"slots": [7]})",
       "invalid type: integer `7`, expected struct TemplateSlotBinding at $.slots[0]"},
      {R"({"nextId": 4294967296})",
       "invalid value: integer `4294967296`, expected an integer of at most 4294967295 at "
       "$.nextId"},
      {R"({"nextId": 1.5})",
       "invalid type: floating point `1.5`, expected a non-negative integer at $.nextId"},
  };
  for (const auto& c : cases) {
    auto result = read_library(c.json);
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error().describe(), c.message);
  }
}

TEST(PromptLibraryBodyFor, FindsTheBodyOrRefuses) {
  const PromptLibrary library = review_library();
  EXPECT_EQ(library.body_for(PromptTemplateId{3}).value(), "{image_path}");

  // A binding may name a template that no longer exists (a hand-edited file).
  auto missing = library.body_for(PromptTemplateId{4});
  // Must hold before missing.error() is read below.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            refused("Nothing was sent: the template you chose with a ⌃ shortcut was deleted.",
                    "Press another ⌃ shortcut, or press Enter again to use the default template."));
}

TEST(PromptLibraryFreshId, RisesAboveEveryIdAndNeverGivesTheLast) {
  struct Case {
    std::vector<std::uint32_t> ids;
    std::uint32_t next_id;
    std::optional<std::uint32_t> expected;
  };
  // The expected id is the larger of next_id and the largest id plus one, or none when that
  // reaches kLastId. With ids 1, 2 and 7 and next_id 3 it is 8. With kLastId - 2 in use it is
  // kLastId - 1, the last id that can be given; one step higher gives none.
  const Case cases[] = {
      {{}, 1, 1},
      {{}, 0, 0},
      {{}, 41, 41},  // every template was deleted; ids are not reused
      {{}, kLastId, std::nullopt},
      {{1, 2, 7}, 3, 8},  // next_id lags behind the largest id
      {{1, 2}, 10, 10},
      {{kLastId - 2}, 1, kLastId - 1},
      {{kLastId - 1}, 1, std::nullopt},
      {{kLastId}, 1, std::nullopt},
      {{1}, kLastId, std::nullopt},
  };
  for (const auto& c : cases) {
    PromptLibrary library;
    // Name and body are the same for each template, since only the ids matter to the result.
    for (auto id : c.ids) library.templates.push_back({PromptTemplateId{id}, "n", "{image_path}"});
    library.next_id = PromptTemplateId{c.next_id};
    auto id = library.fresh_id();
    // Unwrapped to a plain number so that a failure prints it; the text below adds the inputs, as
    // the cases have no names.
    EXPECT_EQ(id ? std::optional(id->value) : std::nullopt, c.expected)
        << "next_id " << c.next_id << ", " << c.ids.size() << " templates";
  }
}

}  // namespace
}  // namespace tarnwick::core
