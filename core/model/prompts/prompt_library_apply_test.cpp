/*
 * Checks the edits to the prompt library by building small libraries by hand, applying an edit and
 * comparing the whole answer: outcome, message, ids and changed copy. The libraries are built
 * directly and not through edits, so they can also break the rules as a hand-edited settings file
 * may, with repeated ids, dangling bindings, too many templates or a next_id that lags behind. The
 * name and body checks are tested first by themselves, then each kind of edit, and last the exact
 * wording of the stale-edit refusals, which the tests before it compare by calling the same
 * functions.
 */
#include "core/model/prompts/prompt_library_apply.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/model/prompts/prompt_template.hpp"

namespace tarnwick::core::prompt_library {
namespace {

using Edit = PromptLibraryEdit;
using Outcome = PromptLibraryOutcome;

// A body that passes the check, for tests where the body does not matter.
constexpr std::string_view kBody = "{image_path}";

PromptTemplateId id(std::uint32_t value) { return PromptTemplateId{value}; }

// Nothing is checked or sorted here. The default next_id of 1 may lie at or below the ids given,
// which matters only to tests that ask for a new id.
PromptLibrary library_of(std::vector<std::pair<std::uint32_t, std::string>> templates,
                         std::vector<std::pair<std::uint8_t, std::uint32_t>> slots = {},
                         std::uint32_t next_id = 1) {
  PromptLibrary library;
  for (auto& [n, name] : templates) library.templates.push_back({id(n), name, std::string(kBody)});
  for (auto [slot, n] : slots) library.slots.push_back({slot, id(n)});
  library.next_id = id(next_id);
  return library;
}

// Unwraps at once, which suits creates: they answer with an outcome, never with a stale-edit
// refusal.
Applied applied(const PromptLibrary& library, Edit::Create edit) {
  return apply(library, Edit{std::move(edit)}).value();
}

// Builds the expected value separately from the helper of the same name in the code under test,
// which is private to its own source file.
Outcome invalid(PromptLibraryField field, std::string message,
                std::optional<std::uint32_t> at = std::nullopt,
                std::optional<PromptTemplateId> taken = std::nullopt) {
  return Outcome{Outcome::Invalid{field, std::move(message), at, taken}};
}

// `taken` is given for a name clash, where the answer also names the template in the way.
Outcome invalid_name(std::string message, std::optional<PromptTemplateId> taken = std::nullopt) {
  return invalid(PromptLibraryField::Name, std::move(message), std::nullopt, taken);
}

const Outcome kUnchanged{Outcome::Unchanged{}};
// Gives the bare outcome, so a test compares the library in a separate step.
Outcome saved(std::optional<PromptTemplateId> id = std::nullopt) { return {Outcome::Saved{id}}; }

// What a refused, unchanged or invalid edit answers: no library.
Applied answer(Outcome outcome) { return Applied{std::nullopt, std::move(outcome)}; }

TEST(PromptLibraryName, Rules) {
  // "σας" ends in the final form of sigma. Lower-casing "ΣΑΣ" letter by letter would give "σασ"
  // and miss the clash; full lower-casing looks at the position in the word and finds it.
  const PromptLibrary library = library_of({{1, "Review"}, {2, "σας"}, {3, "Fix"}});
  const std::string forty(40, 'x');
  std::string forty_accented;
  for (int i = 0; i < 40; ++i) forty_accented += "é";  // 80 bytes, 40 characters

  struct Case {
    std::string name;
    std::optional<PromptTemplateId> except;
    support::Result<std::string, Outcome> expected;
  };
  const std::string too_long = "Shorten the name to 40 characters or fewer.";
  // The white space cases include U+3000, the wide space, which trimming must remove as well. The
  // control characters stand inside the name or, like 0x7F, are not white space, so trimming does
  // not take them away first. Forty characters pass with padding around them, as the length is
  // taken after trimming.
  const Case cases[] = {
      {"  Notes \t", std::nullopt, std::string("Notes")},
      {"", std::nullopt, support::unexpected(invalid_name("Give the template a name."))},
      {" \n\u3000", std::nullopt, support::unexpected(invalid_name("Give the template a name."))},
      {"a\tb", std::nullopt,
       support::unexpected(invalid_name("Remove the control character from the name."))},
      {"a\u0085b", std::nullopt,
       support::unexpected(invalid_name("Remove the control character from the name."))},
      {"a\x7f", std::nullopt,
       support::unexpected(invalid_name("Remove the control character from the name."))},
      {forty, std::nullopt, forty},
      {"  " + forty + "  ", std::nullopt, forty},
      {forty_accented, std::nullopt, forty_accented},
      {forty + "x", std::nullopt, support::unexpected(invalid_name(too_long))},
      // Names are compared after full lower-casing; the message quotes the stored name.
      {" review ", std::nullopt,
       support::unexpected(
           invalid_name("Choose another name; “Review” is already a template.", id(1)))},
      {"ΣΑΣ", std::nullopt,
       support::unexpected(
           invalid_name("Choose another name; “σας” is already a template.", id(2)))},
      {"review", id(1), std::string("review")},  // the template being renamed is left out
      {"FIX", id(1),
       support::unexpected(
           invalid_name("Choose another name; “Fix” is already a template.", id(3)))},
  };
  for (const auto& c : cases) {
    // Compares the complete result, so a wrong message or a wrong id of the clashing template
    // fails too.
    EXPECT_EQ(checked_name(library.templates, c.except, c.name), c.expected) << c.name;
  }
}

TEST(PromptLibraryBody, Rules) {
  EXPECT_TRUE(checked_body("Look:\n{image_path}\n"));
  // A blank body has no offset, since it is turned away before the template check runs.
  EXPECT_EQ(checked_body(" \n\t\n").error(),
            invalid(PromptLibraryField::Body,
                    "Write the template text; it must include {image_path} once."));

  // The template check's own sentence and offset, counted in the body as sent.
  for (std::string_view body :
       {"no path here", "\r\n{image_path} {image_path}", "{nope}\n{image_path}",
        "{image_path} {alias}", "a\x01{image_path}"}) {
    // The expected text and offset come from the parser itself, so this shows that they are passed
    // on unchanged, not what they are. The body starting with a line break guards against trimming
    // before parsing, which would shift the offsets.
    const TemplateError error = parse_prompt(body).error();
    EXPECT_EQ(checked_body(body).error(),
              invalid(PromptLibraryField::Body, error.text(), static_cast<std::uint32_t>(error.at)))
        << body;
  }
}

TEST(PromptLibraryCreate, AppendsWithAFreshId) {
  const PromptLibrary empty;
  // The name is stored trimmed, but the body keeps its "\r\n".
  const Applied first = applied(empty, {"  Review  ", "Look:\r\n{image_path}"});
  EXPECT_EQ(first.outcome, saved(id(1)));
  // Stops the test here if there is no library, as the lines below read from it.
  ASSERT_TRUE(first.library);
  EXPECT_EQ(first.library->templates,
            (std::vector<PromptTemplateEntry>{{id(1), "Review", "Look:\r\n{image_path}"}}));
  EXPECT_EQ(first.library->next_id, id(2));

  // Works on the library just saved, so the clash is with template 1.
  EXPECT_EQ(applied(*first.library, {"review", std::string(kBody)}),
            answer(invalid_name("Choose another name; “Review” is already a template.", id(1))));

  // next_id behind the largest id: the new id still rises above it.
  const Applied later =
      applied(library_of({{1, "a"}, {2, "b"}, {7, "c"}}, {}, 3), {"d", "{image_path}"});
  // The ids 3 to 6 are free, yet 8 is taken: the largest id, 7, counts for more than next_id 3.
  EXPECT_EQ(later.outcome, saved(id(8)));
  EXPECT_EQ(later.library->templates.back().id, id(8));
  EXPECT_EQ(later.library->next_id, id(9));
}

TEST(PromptLibraryCreate, ChecksNameThenSizeThenBodyThenIds) {
  std::vector<std::pair<std::uint32_t, std::string>> fifty;
  for (std::uint32_t i = 1; i <= 50; ++i) fifty.emplace_back(i, "t" + std::to_string(i));
  // Takes its copy of the list while it holds 50 entries; the 51st is added afterwards for the
  // other library.
  const PromptLibrary full = library_of(fifty, {}, 51);
  fifty.emplace_back(51, "t51");
  const PromptLibrary over_full = library_of(fifty, {}, 52);  // only a hand-edited file
  // Has no templates at all, but next_id is 4294967295, which is never given out, so no id is
  // left.
  const PromptLibrary ids_used = library_of({}, {}, std::numeric_limits<std::uint32_t>::max());

  const Outcome delete_first = invalid_name("Delete a template first; the library holds 50.");
  const Outcome no_ids =
      invalid_name("Restore promptLibrary in settings.json; it has used every template id.");
  const Outcome no_body = invalid(PromptLibraryField::Body,
                                  "Write the template text; it must include {image_path} once.");
  // Holds the library by reference, so the libraries have to be declared before the cases and
  // outlive them.
  struct Case {
    std::string name;
    const PromptLibrary& library;
    Edit::Create edit;
    Outcome expected;
  };
  // Most cases fail more than one check, and the answer shows which comes first. An empty name
  // wins over a full library and an empty body, a full library over an empty body, and an empty
  // body over used-up ids.
  const Case cases[] = {
      {"full, empty name", full, {"", ""}, invalid_name("Give the template a name.")},
      {"full, empty body", full, {"new", ""}, delete_first},
      {"over full", over_full, {"new", std::string(kBody)}, delete_first},
      {"ids used, empty body", ids_used, {"new", " "}, no_body},
      {"ids used", ids_used, {"new", std::string(kBody)}, no_ids},
  };
  for (const auto& c : cases) EXPECT_EQ(applied(c.library, c.edit), answer(c.expected)) << c.name;
}

TEST(PromptLibraryUpdate, RenamesInPlace) {
  const PromptLibrary library = library_of({{1, "Review"}, {2, "Fix"}}, {{4, 1}}, 3);
  // Each call starts from the same `library`, because apply leaves it as it was; no step depends
  // on an earlier one.
  auto update = [&](std::uint32_t n, std::string name, std::string body) {
    return apply(library, Edit{Edit::Update{id(n), std::move(name), std::move(body)}});
  };

  EXPECT_EQ(update(9, "x", std::string(kBody)).error(), library_changed());
  // Equal once trimmed, so there is nothing to save.
  EXPECT_EQ(update(1, "  Review ", std::string(kBody)).value(), answer(kUnchanged));
  EXPECT_EQ(update(1, "fix", std::string(kBody)).value(),
            answer(invalid_name("Choose another name; “Fix” is already a template.", id(2))));
  // Checks just the kind of outcome, by its place in the variant, so reordering the alternatives
  // would break this line. The name is the stored one, which shows that a bad body is still
  // caught.
  EXPECT_EQ(update(1, "Review", "no path").value().outcome.value.index(), 2u);  // invalid body

  // A change of case alone is a real change, and the template does not clash with its own old
  // name.
  const Applied renamed = update(1, "review", std::string(kBody)).value();
  EXPECT_EQ(renamed.outcome, saved(id(1)));
  PromptLibrary expected = library;
  expected.templates[0].name = "review";
  EXPECT_EQ(renamed.library, expected);  // place, bindings and next_id stay

  // The body differs from the stored one, and its "\r\n" must come through as typed.
  const Applied line_ending = update(2, "Fix", "a\r\n{image_path}").value();
  EXPECT_EQ(line_ending.outcome, saved(id(2)));
  EXPECT_EQ(line_ending.library->templates[1].body, "a\r\n{image_path}");
}

TEST(PromptLibraryDelete, RemovesBindingsAndKeepsTheIdUsed) {
  const PromptLibrary library =
      library_of({{1, "a"}, {2, "b"}, {7, "c"}, {8, "d"}}, {{1, 7}, {2, 8}, {4, 7}}, 9);
  // Below next_id but not in the library, as after an earlier delete.
  EXPECT_EQ(apply(library, Edit{Edit::Delete{id(3)}}).error(), library_changed());

  // Template 7 sits under ⌃1 and ⌃4, and both bindings must go while ⌃2 keeps template 8.
  const Applied deleted = apply(library, Edit{Edit::Delete{id(7)}}).value();
  EXPECT_EQ(deleted.outcome, saved());
  EXPECT_EQ(*deleted.library, library_of({{1, "a"}, {2, "b"}, {8, "d"}}, {{2, 8}}, 9));
  // The new template gets 9 from next_id, not the 7 just freed.
  EXPECT_EQ(applied(*deleted.library, {"e", std::string(kBody)}).outcome, saved(id(9)));

  // Deleting the largest id does not hand it out again either.
  const Applied last = apply(library, Edit{Edit::Delete{id(8)}}).value();
  // The largest id left is 7, so 8 would be next by the ids alone; the kept next_id of 9 rules it
  // out.
  EXPECT_EQ(last.library->fresh_id(), id(9));
}

TEST(PromptLibraryReorder, TakesExactlyTheCurrentIds) {
  const PromptLibrary library = library_of({{1, "a"}, {2, "b"}}, {{3, 1}}, 3);
  auto reorder = [](const PromptLibrary& lib, std::vector<std::uint32_t> ids) {
    Edit::Reorder edit;
    for (auto n : ids) edit.ids.push_back(id(n));
    return apply(lib, Edit{edit});
  };

  const Applied swapped = reorder(library, {2, 1}).value();
  EXPECT_EQ(swapped.outcome, saved());
  // The binding names an id, not a position, so ⌃3 still picks template 1 after the move.
  EXPECT_EQ(*swapped.library, library_of({{2, "b"}, {1, "a"}}, {{3, 1}}, 3));

  EXPECT_EQ(reorder(library, {1, 2}).value(), answer(kUnchanged));
  // An empty list matches an empty library and is unchanged; the same list sent to a library with
  // templates is stale, as the loop below shows.
  EXPECT_EQ(reorder(PromptLibrary(), {}).value(), answer(kUnchanged));
  for (const auto& stale :
       std::vector<std::vector<std::uint32_t>>{{1}, {1, 1}, {1, 3}, {1, 2, 2}, {}}) {
    // The lists cover a missing id, a repeat in place of another, an unknown id, an extra repeat
    // and no ids. {1, 1} and {1, 3} have the right length, so comparing sizes would not catch
    // them.
    EXPECT_EQ(reorder(library, stale).error(), library_changed()) << stale.size();
  }

  // A hand-edited library holding an id twice keeps both templates.
  const PromptLibrary twice = library_of({{5, "x"}, {5, "y"}, {6, "z"}});
  // The two templates with id 5 keep their order, "x" before "y", as each 5 sent takes the next
  // one not yet used.
  EXPECT_EQ(*reorder(twice, {6, 5, 5}).value().library, library_of({{6, "z"}, {5, "x"}, {5, "y"}}));
}

TEST(PromptLibraryAssignSlot, ConfirmsBeforeReplacing) {
  const PromptLibrary library =
      library_of({{5, "Review"}, {6, "Fix"}, {8, "Other"}}, {{1, 6}, {7, 8}}, 9);
  auto assign = [](const PromptLibrary& lib, std::uint8_t slot, std::uint32_t n,
                   std::optional<std::uint32_t> replace = std::nullopt) {
    return apply(lib, Edit{Edit::AssignSlot{slot, id(n),
                                            replace ? std::optional(id(*replace)) : std::nullopt}});
  };

  // Template 4 does not exist, which is found before the slot is looked at.
  EXPECT_EQ(assign(library, 3, 4).error(), library_changed());
  // Consent to replace template 6 is refused even though the slot is free, because the user agreed
  // to something that no longer holds.
  EXPECT_EQ(assign(library, 3, 5, 6).error(), slot_changed(3));  // ⌃3 was emptied meanwhile

  const Applied bound = assign(library, 3, 5).value();
  EXPECT_EQ(bound.outcome, saved());
  // The new binding lands between ⌃1 and ⌃7, not at the end.
  EXPECT_EQ(*bound.library,
            library_of({{5, "Review"}, {6, "Fix"}, {8, "Other"}}, {{1, 6}, {3, 5}, {7, 8}}, 9));
  const PromptLibrary& now = *bound.library;

  EXPECT_EQ(assign(now, 3, 5).value(), answer(kUnchanged));
  // Without consent nothing is saved; the answer carries the occupant's id, which the next call
  // sends back as `replace`.
  EXPECT_EQ(assign(now, 3, 6).value(),
            answer(Outcome{Outcome::NeedsConfirmation{3, id(5), "Review"}}));
  EXPECT_EQ(assign(now, 3, 6, 8).error(), slot_changed(3));  // ⌃3 holds 5, not 8

  const Applied replaced = assign(now, 3, 6, 5).value();
  EXPECT_EQ(replaced.outcome, saved());
  // Template 6 is now under both ⌃1 and ⌃3: one template may have several shortcuts, and assigning
  // a new one leaves the old in place.
  EXPECT_EQ(replaced.library->slots,
            (std::vector<TemplateSlotBinding>{{1, id(6)}, {3, id(6)}, {7, id(8)}}));

  // A binding to a deleted template (a hand-edited file) counts as an empty slot.
  const PromptLibrary dangling = library_of({{5, "Review"}}, {{2, 40}}, 41);
  // Saved without asking, and the dangling binding is replaced, not kept beside the new one.
  EXPECT_EQ(*assign(dangling, 2, 5).value().library, library_of({{5, "Review"}}, {{2, 5}}, 41));
  // Naming the missing template 40 as the occupant is stale, as the slot counts as empty.
  EXPECT_EQ(assign(dangling, 2, 5, 40).error(), slot_changed(2));
}

TEST(PromptLibraryClearSlot, RemovesOnlyThatSlot) {
  // Both slots hold the same template, so clearing by template instead of by slot would wrongly
  // empty ⌃2 as well.
  const PromptLibrary library = library_of({{5, "a"}}, {{1, 5}, {2, 5}});
  EXPECT_EQ(apply(library, Edit{Edit::ClearSlot{3}}).value(), answer(kUnchanged));
  const Applied cleared = apply(library, Edit{Edit::ClearSlot{1}}).value();
  EXPECT_EQ(cleared.outcome, saved());
  EXPECT_EQ(*cleared.library, library_of({{5, "a"}}, {{2, 5}}));
}

TEST(PromptLibraryRefusals, ExactTexts) {
  // Written out in full here, since the other tests would still pass if the wording changed.
  EXPECT_EQ(library_changed(),
            refused("Tarnwick did not change the template library: it changed in another window.",
                    "Reopen the template and try again."));
  EXPECT_EQ(slot_changed(3),
            refused("Tarnwick did not replace ⌃3: it changed after you were asked.",
                    "Press Assign again to see what it holds now."));
}

}  // namespace
}  // namespace tarnwick::core::prompt_library
