/*
 * Checks both ends of AppError: what its builders fill in and what a page gets back. The first
 * test compares whole replies as text, so key order, escaping and spacing are all covered by one
 * comparison. The others look at the fallback for text that cannot be written, and at the
 * conversions from core errors and block reasons.
 */
#include "src/shell/app_error.hpp"

#include <gtest/gtest.h>

#include "core/model/core_error.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace tarnwick::shell {
namespace {

// Takes the error by value: into needs an rvalue, and the table rows are const, so each call uses
// up a copy.
std::string reply_text(AppError error) { return support::to_compact_json(std::move(error).into()); }

TEST(AppErrorTest, RepliesAreTheThreeKeysInOrderByteForByte) {
  struct Case {
    const char* why;
    AppError error;
    std::string json;
  };
  const Case cases[] = {
      {"the core is not running", AppError::core_offline(),
       R"({"category":"routing","message":"Tarnwick's background service is not running, so it )"
       R"(did not receive this request.","userAction":"Quit Tarnwick from the menu bar icon and )"
       R"(start it again."})"},
      // Quotes, backslashes and line breaks are escaped and nothing is trimmed.
      {"escaping",
       AppError{AppErrorCategory::Capture, "A \"quoted\" name\non two lines. ", "Try C:\\again\t."},
       R"({"category":"capture","message":"A \"quoted\" name\non two lines. ",)"
       R"("userAction":"Try C:\\again\t."})"},
      {"discovery", AppError{AppErrorCategory::Discovery, "m.", "u."},
       R"({"category":"discovery","message":"m.","userAction":"u."})"},
      {"injection", AppError{AppErrorCategory::Injection, "m.", "u."},
       R"({"category":"injection","message":"m.","userAction":"u."})"},
      {"storage", AppError{AppErrorCategory::Storage, "m.", ""},
       R"({"category":"storage","message":"m.","userAction":""})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(reply_text(row.error), row.json);
  }
}

TEST(AppErrorTest, TextThatCannotBeSerialisedBecomesABareStringReply) {
  // The byte 0xff cannot occur in UTF-8. The space after it also ends the hex escape, which would
  // otherwise take in the "b" of "byte" as a further digit.
  AppError broken{AppErrorCategory::Storage, std::string("bad \xff byte."), "u."};
  support::Json reply = std::move(broken).into();
  // Stops the test here if the reply is an object, since get<std::string> would throw on one.
  ASSERT_TRUE(reply.is_string());
  EXPECT_NE(reply.get<std::string>().find("invalid UTF-8"), std::string::npos);
}

TEST(AppErrorTest, CoreErrorsConvertByKind) {
  // The advice is spelled out instead of using kStaleUserAction, so a change to that constant
  // fails here.
  EXPECT_EQ(AppError::from_core(core::CoreError::stale("The session ended.")),
            (AppError{AppErrorCategory::Discovery, "The session ended.",
                      "Refresh the session list and choose the session again before retrying."}));
  EXPECT_EQ(AppError::from_core(core::refused("No Drop is waiting.", "Capture again.")),
            (AppError{AppErrorCategory::Routing, "No Drop is waiting.", "Capture again."}));
}

TEST(AppErrorTest, AnInjectionBlockCarriesTheReasonAndItsAction) {
  const auto reason = core::BlockReason::image_unavailable();
  AppError error = AppError::injection_blocked(reason, 0);
  EXPECT_EQ(error.category, AppErrorCategory::Injection);
  EXPECT_EQ(error.message, reason.message());
  EXPECT_EQ(error.user_action, reason.action(0).display());
  // The comparisons above take their expected text from the same reason object; this one pins the
  // literal opening of the advice at stage 0.
  EXPECT_TRUE(error.user_action.starts_with("Nothing was sent. ")) << error.user_action;
}

}  // namespace
}  // namespace tarnwick::shell
