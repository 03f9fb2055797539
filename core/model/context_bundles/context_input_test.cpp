/*
 * Checks which label texts are refused, which inputs become bundle items, and the exact JSON form
 * of a feedback in both directions. The two helpers build items without a label; a test that needs
 * one sets it afterwards through try_new.
 */
#include "core/model/context_bundles/context_input.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using Refusal = ContextInputDisplayLabel::Refusal;

// The inner braces wrap the alternative into a ContextInputOutcome, whose only member is the
// variant.
ContextInputFeedbackItem accepted(std::uint32_t ordinal, std::string capture_id) {
  return {ordinal, std::nullopt, {ContextInputOutcome::Accepted{std::move(capture_id)}}};
}

ContextInputFeedbackItem rejected(std::uint32_t ordinal, ContextInputRejection reason) {
  return {ordinal, std::nullopt, {ContextInputOutcome::Rejected{reason}}};
}

TEST(ContextInputDisplayLabel, RefusesBlankAndPathLikeTexts) {
  struct Case {
    std::string text;
    Refusal refusal;
  };
  // The text with a NUL is given its length, 9, because a plain literal would end at "shot", which
  // is a valid label.
  const Case cases[] = {
      {"", Refusal::Blank},
      {"   ", Refusal::Blank},
      {"\u3000\t", Refusal::Blank},
      {".", Refusal::PathLike},
      {"..", Refusal::PathLike},
      {"a/b", Refusal::PathLike},
      {"a\\b", Refusal::PathLike},
      {"C:", Refusal::PathLike},
      {std::string("shot\0.png", 9), Refusal::PathLike},
  };
  for (const auto& c : cases) {
    auto label = ContextInputDisplayLabel::try_new(c.text);
    ASSERT_FALSE(label) << c.text;
    EXPECT_EQ(label.error(), c.refusal) << c.text;
  }
  // Near misses of the refused texts. Comparing text() with the input proves that surrounding
  // spaces survive.
  for (std::string text : {" . ", "...", " Screenshot 1.png "}) {
    auto label = ContextInputDisplayLabel::try_new(text);
    ASSERT_TRUE(label) << text;
    EXPECT_EQ(label->text(), text);
  }
}

TEST(ContextInputFeedback, AcceptedItemsInOrder) {
  ContextInputFeedback feedback{
      ContextInputSource::Clipboard,
      {accepted(1, "cap-a"), rejected(2, ContextInputRejection::CorruptOrTruncated),
       accepted(3, "cap-b")}};
  EXPECT_EQ(feedback.accepted_items(),
            (std::vector<ContextBundleItem>{ContextBundleItem::available("cap-a"),
                                            ContextBundleItem::available("cap-b")}));
}

TEST(ContextInputFeedback, JsonFormIsExternallyTaggedAndRoundTrips) {
  auto first = accepted(1, "cap-a");
  first.display_label = ContextInputDisplayLabel::try_new("shot.png").value();
  // The second ordinal is the largest that 32 bits hold, and that item has no label, so the null
  // form is covered as well.
  ContextInputFeedback feedback{
      ContextInputSource::FileDrop,
      {first, rejected(4294967295u, ContextInputRejection::DimensionLimitExceeded)}};
  // Compared as text, so the order of the keys is part of what the test fixes.
  const char* text =
      R"({"source":"fileDrop","items":[)"
      R"({"ordinal":1,"displayLabel":"shot.png","outcome":{"accepted":{"captureId":"cap-a"}}},)"
      R"({"ordinal":4294967295,"displayLabel":null,"outcome":{"rejected":{"reason":"dimensionLimitExceeded"}}}]})";
  EXPECT_EQ(support::to_compact_json(feedback.to_json()), text);
  auto back = ContextInputFeedback::from_json(support::parse_json(text).value());
  ASSERT_TRUE(back) << back.error().describe();
  EXPECT_EQ(*back, feedback);
}

TEST(ContextInputFeedback, ReadRefusals) {
  // In order: a label like a path, an ordinal one above the 32-bit maximum, two tags at once, an
  // unknown tag, a bare string as outcome, an unknown reason, an unknown source, and a missing
  // list.
  const char* cases[] = {
      R"({"source":"fileDrop","items":[{"ordinal":1,"displayLabel":"a/b","outcome":{"accepted":{"captureId":"c"}}}]})",
      R"({"source":"fileDrop","items":[{"ordinal":4294967296,"displayLabel":null,"outcome":{"accepted":{"captureId":"c"}}}]})",
      R"({"source":"fileDrop","items":[{"ordinal":1,"displayLabel":null,"outcome":{"accepted":{"captureId":"c"},"rejected":{"reason":"emptyData"}}}]})",
      R"({"source":"fileDrop","items":[{"ordinal":1,"displayLabel":null,"outcome":{"dropped":{}}}]})",
      R"({"source":"fileDrop","items":[{"ordinal":1,"displayLabel":null,"outcome":"accepted"}]})",
      R"({"source":"fileDrop","items":[{"ordinal":1,"displayLabel":null,"outcome":{"rejected":{"reason":"tooBig"}}}]})",
      R"({"source":"scanner","items":[]})",
      R"({"source":"clipboard"})",
  };
  // Each text is well-formed JSON, so the refusal has to come from from_json and not from the
  // parser.
  for (const char* text : cases) {
    EXPECT_FALSE(ContextInputFeedback::from_json(support::parse_json(text).value())) << text;
  }
}

}  // namespace
}  // namespace tarnwick::core
