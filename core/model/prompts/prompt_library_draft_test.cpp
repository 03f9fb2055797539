/*
 * Checks the draft made from a note, and its JSON form. The table test compares compact JSON text
 * instead of structs, so a failure prints both drafts readably and an absent draft shows as
 * "none".
 */
#include "core/model/prompts/prompt_library_draft.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

std::string shown(const std::optional<PromptTemplateDraft>& draft) {
  return draft ? support::to_compact_json(draft->to_json()) : "none";
}

TEST(PromptLibraryDraft, FromANote) {
  struct Case {
    std::string note;
    std::optional<PromptTemplateDraft> expected;
  };
  // 38 + 3 + 9 = 50 characters. The cut at 40 keeps two of the three spaces, and the trim at the
  // end leaves the 38 x's as the name.
  const std::string fifty = std::string(38, 'x') + "   " + std::string(9, 'y');
  // The tab and the control characters change only in the name; the body keeps them as they came.
  const Case cases[] = {
      {"\n\n  Fix the {button}\tlayout  \nmore",
       PromptTemplateDraft{
           "Fix the {button} layout",
           "\n\n  Fix the {{button}}\tlayout  \nmore\n\nScreenshot:\n{image_path}"}},
      {"   ", std::nullopt},
      {"\r\n \t\r\n", std::nullopt},
      {"", std::nullopt},
      // Cut at 40 characters, then trimmed at the end again.
      {fifty, PromptTemplateDraft{std::string(38, 'x'), fifty + "\n\nScreenshot:\n{image_path}"}},
      // Carriage returns split lines too; control characters become spaces.
      {" \rOne\x7fTwo\x01\rThree",
       PromptTemplateDraft{"One Two", " \rOne\x7fTwo\x01\rThree\n\nScreenshot:\n{image_path}"}},
      {"}{", PromptTemplateDraft{"}{", "}}{{\n\nScreenshot:\n{image_path}"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(draft_from_note(c.note)), shown(c.expected));
}

TEST(PromptLibraryDraft, Json) {
  EXPECT_EQ(support::to_compact_json(PromptTemplateDraft{"n", "b"}.to_json()),
            R"({"name":"n","body":"b"})");
}

}  // namespace
}  // namespace tarnwick::core
