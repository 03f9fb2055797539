/*
 * Checks the JSON that goes into and comes out of a library edit: edits read from objects and
 * arrays, the exact text of each refusal, and the outcomes as written. The tables hold the literal
 * wire text, so a renamed key, a changed key order or a reworded message fails here.
 */
#include "core/model/prompts/prompt_library_edit.hpp"

#include <gtest/gtest.h>

#include "core/model/prompts/prompt_library_outcome.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using Edit = PromptLibraryEdit;
using Outcome = PromptLibraryOutcome;

// The text must be well-formed JSON, because the parse result is unwrapped at once. Only errors of
// reading the edit itself come back to the test.
support::JsonResult<Edit> read_edit(std::string_view text) {
  return Edit::from_json(support::parse_json(text).value());
}

TEST(PromptLibraryEditJson, ReadsEveryKindAsObjectOrArray) {
  const PromptTemplateId id5{5};
  struct Case {
    std::string_view json;
    Edit expected;
  };
  // Objects come first, then arrays of the same kinds. 4294967295 is the largest 32-bit id and
  // must still be read. An empty "ids" is accepted as well, since reading checks the form of an
  // edit and not whether the order matches a library.
  const Case cases[] = {
      {R"({"kind": "create", "name": "Review", "body": "{image_path}"})",
       {Edit::Create{"Review", "{image_path}"}}},
      {R"({"name": "Review", "body": "b", "kind": "create", "id": 4, "slot": 99})",
       {Edit::Create{"Review", "b"}}},  // the tag anywhere; other kinds' keys ignored
      {R"({"kind": "update", "id": 5, "name": "n", "body": "b"})", {Edit::Update{id5, "n", "b"}}},
      {R"({"kind": "delete", "id": 4294967295})", {Edit::Delete{PromptTemplateId{4294967295}}}},
      {R"({"kind": "reorder", "ids": [2, 1]})",
       {Edit::Reorder{{PromptTemplateId{2}, PromptTemplateId{1}}}}},
      {R"({"kind": "reorder", "ids": []})", {Edit::Reorder{}}},
      {R"({"kind": "assignSlot", "slot": 3, "template": 5})",
       {Edit::AssignSlot{3, id5, std::nullopt}}},
      {R"({"kind": "assignSlot", "slot": 3, "template": 5, "replace": null})",
       {Edit::AssignSlot{3, id5, std::nullopt}}},
      {R"({"kind": "assignSlot", "slot": 9, "template": 5, "replace": 6})",
       {Edit::AssignSlot{9, id5, PromptTemplateId{6}}}},
      {R"({"kind": "clearSlot", "slot": 1})", {Edit::ClearSlot{1}}},
      {R"(["create", "Review", "{image_path}"])", {Edit::Create{"Review", "{image_path}"}}},
      {R"(["update", 5, "n", "b"])", {Edit::Update{id5, "n", "b"}}},
      {R"(["reorder", [5]])", {Edit::Reorder{{id5}}}},
      {R"(["assignSlot", 3, 5, null])", {Edit::AssignSlot{3, id5, std::nullopt}}},
      {R"(["clearSlot", 2])", {Edit::ClearSlot{2}}},
  };
  for (const auto& c : cases) {
    auto edit = read_edit(c.json);
    // Stops the test on a failed read, because the next line dereferences the result.
    ASSERT_TRUE(edit) << c.json << ": " << edit.error().describe();
    EXPECT_EQ(*edit, c.expected) << c.json;
  }
}

TEST(PromptLibraryEditJson, Refusals) {
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  // The messages pin the order of the checks. Slot 300 does not fit in a byte and fails on that,
  // while slot 10 fits and fails the 1 to 9 rule. Id 4294967296 is one past the largest id. Kind
  // names are case-sensitive, so "Create" is unknown. In arrays the tag is left out of both
  // counts: ["clearSlot", 1, 2] is reported as length 2 where 1 was expected.
  const Case cases[] = {
      {R"({"kind": "Create", "name": "a", "body": "b"})",
       "unknown variant `Create`, expected one of `create`, `update`, `delete`, `reorder`, "
       "`assignSlot` or `clearSlot` at $.kind"},
      {R"({"name": "a", "body": "b"})", "missing field `kind` at $"},
      {R"({"kind": {"create": null}, "name": "a", "body": "b"})",
       "invalid type: map, expected a variant identifier at $.kind"},
      {R"({"kind": "create", "body": "b"})", "missing field `name` at $"},
      {R"({"kind": "create", "name": 1, "body": "b"})",
       "invalid type: integer `1`, expected a string at $.name"},
      {R"({"kind": "delete", "id": -1})",
       "invalid value: integer `-1`, expected a non-negative integer at $.id"},
      {R"({"kind": "delete", "id": 4294967296})",
       "invalid value: integer `4294967296`, expected an integer of at most 4294967295 at $.id"},
      {R"({"kind": "reorder", "ids": 1})",
       "invalid type: integer `1`, expected a sequence at $.ids"},
      {R"({"kind": "reorder", "ids": [1, "2"]})",
       R"(invalid type: string "2", expected a non-negative integer at $.ids[1])"},
      {R"({"kind": "clearSlot", "slot": 0})", "session shortcut slot 0 is not 1 to 9 at $.slot"},
      {R"({"kind": "assignSlot", "slot": 10, "template": 1})",
       "session shortcut slot 10 is not 1 to 9 at $.slot"},
      {R"({"kind": "clearSlot", "slot": 300})",
       "invalid value: integer `300`, expected an integer of at most 255 at $.slot"},
      {R"({"kind": "assignSlot", "slot": 1, "template": 2, "replace": "x"})",
       R"(invalid type: string "x", expected a non-negative integer at $.replace)"},
      {R"(["create", "a"])",
       "invalid length 1, expected struct variant PromptLibraryEdit::Create with 2 elements at $"},
      {R"(["assignSlot", 1, 2])",
       "invalid length 2, expected struct variant PromptLibraryEdit::AssignSlot with 3 elements "
       "at $"},
      {R"(["clearSlot", 1, 2])",
       "invalid length 2, expected struct variant PromptLibraryEdit::ClearSlot with 1 elements at "
       "$"},
      {"[]",
       "invalid length 0, expected internally tagged enum PromptLibraryEdit with 1 elements "
       "at $"},
      {R"("create")",
       R"(invalid type: string "create", expected internally tagged enum PromptLibraryEdit at $)"},
  };
  for (const auto& c : cases) {
    auto result = read_edit(c.json);
    // A read that succeeds has no error to describe, so the test stops here instead of going on to
    // the message.
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error().describe(), c.message);
  }
}

TEST(PromptLibraryOutcomeJson, EachOutcomeWithItsKeysInOrder) {
  struct Case {
    Outcome outcome;
    std::string_view json;
  };
  // Optional parts differ in how none is written: "id" and "at" stay as null, while "taken" is
  // left out altogether. The offset 4294967295 checks that the full unsigned 32-bit range is
  // written as a positive number.
  const Case cases[] = {
      {{Outcome::Saved{PromptTemplateId{8}}}, R"({"outcome":"saved","id":8})"},
      {{Outcome::Saved{}}, R"({"outcome":"saved","id":null})"},
      {{Outcome::Unchanged{}}, R"({"outcome":"unchanged"})"},
      {{Outcome::Invalid{PromptLibraryField::Name, "Give the template a name.", std::nullopt,
                         std::nullopt}},
       R"({"outcome":"invalid","field":"name","message":"Give the template a name.","at":null})"},
      {{Outcome::Invalid{PromptLibraryField::Name,
                         "Choose another name; “Review” is already a template.", std::nullopt,
                         PromptTemplateId{3}}},
       R"({"outcome":"invalid","field":"name","message":"Choose another name; “Review” is already a template.","at":null,"taken":3})"},
      {{Outcome::Invalid{PromptLibraryField::Body, "fix it", 4294967295u, std::nullopt}},
       R"({"outcome":"invalid","field":"body","message":"fix it","at":4294967295})"},
      {{Outcome::NeedsConfirmation{3, PromptTemplateId{5}, "Review"}},
       R"({"outcome":"needsConfirmation","slot":3,"occupant":5,"occupantName":"Review"})"},
  };
  // Compared as text and not as parsed JSON, because parsed objects would hide a change in key
  // order.
  for (const auto& c : cases) EXPECT_EQ(support::to_compact_json(c.outcome.to_json()), c.json);
}

}  // namespace
}  // namespace tarnwick::core
