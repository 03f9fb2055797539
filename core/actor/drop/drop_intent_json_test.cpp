/*
 * Checks that both intent names read back to their values, that null reads as no intent, and that
 * other strings and types are refused.
 */
#include "core/actor/drop/drop_intent_json.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

TEST(DropIntentJson, ReadsTheTwoNamesAndRefusesAnythingElse) {
  using Json = support::Json;
  EXPECT_EQ(read_drop_intent(Json("attachOnly")).value(), DropIntent::AttachOnly);
  EXPECT_EQ(read_drop_intent(Json("attachAndSend")).value(), DropIntent::AttachAndSend);
  EXPECT_EQ(to_json(DropIntent::AttachAndSend), Json("attachAndSend"));

  EXPECT_EQ(read_optional_drop_intent(Json(nullptr)).value(), std::nullopt);
  EXPECT_EQ(read_optional_drop_intent(Json("attachAndSend")).value(), DropIntent::AttachAndSend);
  // An unknown word, a right name in the wrong case, a number and an object; the trace shows which
  // one failed.
  for (const Json& refused : {Json("send"), Json("AttachOnly"), Json(1), Json::object()}) {
    SCOPED_TRACE(refused.dump());
    EXPECT_FALSE(read_optional_drop_intent(refused));
  }
  const auto unknown = read_drop_intent(Json("send"));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("unknown variant `send`"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::core
