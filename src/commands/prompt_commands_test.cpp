// The prompt library and template check commands: edits through the application's
// dispatcher answered by the real core, every outcome a result and only a core error a
// failure; and the template check with the built-in previews, a refused text and the
// sample values.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/model/prompts/prompt_template.hpp"
#include "src/commands/check_prompt_template.hpp"
#include "src/commands/drop_command_desk.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::commands {
namespace {

using platform::window_shell::InvokeResult;
using testing::DropCommandDesk;

support::Json edit_args(support::Json edit) {
  return support::Json::object({{"edit", std::move(edit)}});
}

support::Json create(std::string name) {
  return {{"kind", "create"}, {"name", std::move(name)}, {"body", "{image_path}"}};
}

support::Json assign(const support::Json& template_id, support::Json replace = nullptr) {
  return {{"kind", "assignSlot"}, {"slot", 1U}, {"template", template_id}, {"replace", replace}};
}

TEST(EditPromptLibrary, EveryOutcomeIsAResultAndOnlyACoreErrorFails) {
  DropCommandDesk desk;
  const InvokeResult first = desk.call("edit_prompt_library", edit_args(create("Review")));
  ASSERT_TRUE(first.ok) << first.value.dump();
  ASSERT_EQ(first.value["outcome"], "saved");
  const support::Json review = first.value["id"];
  const InvokeResult second = desk.call("edit_prompt_library", edit_args(create("Fix")));
  ASSERT_TRUE(second.ok) << second.value.dump();
  const support::Json fix = second.value["id"];
  ASSERT_EQ(desk.call("edit_prompt_library", edit_args(assign(review))),
            InvokeResult::resolved(*support::parse_json(R"({"outcome":"saved","id":null})")));

  // The shortcut is held by another template: the page asks the user, it is no error.
  EXPECT_EQ(desk.call("edit_prompt_library", edit_args(assign(fix))),
            InvokeResult::resolved(support::Json::object({{"outcome", "needsConfirmation"},
                                                          {"slot", 1},
                                                          {"occupant", review},
                                                          {"occupantName", "Review"}})));
  // A refused field is an answer too.
  const InvokeResult invalid = desk.call("edit_prompt_library", edit_args(create("")));
  ASSERT_TRUE(invalid.ok) << invalid.value.dump();
  EXPECT_EQ(invalid.value["outcome"], "invalid");
  EXPECT_EQ(invalid.value["field"], "name");

  // A confirmation for an occupant that is no longer there is the core's refusal.
  EXPECT_EQ(desk.call("edit_prompt_library", edit_args(assign(fix, fix))),
            testing::rejected(
                shell::AppError{shell::AppErrorCategory::Routing,
                                "Tarnwick did not replace ⌃1: it changed after you were asked.",
                                "Press Assign again to see what it holds now."}));

  EXPECT_FALSE(desk.call("edit_prompt_library", edit_args({{"kind", "rename"}, {"id", 1U}})).ok);
  desk.tap().drop_unanswered({"edit prompt library"});
  EXPECT_EQ(desk.call("edit_prompt_library", edit_args({{"kind", "delete"}, {"id", fix}})),
            testing::rejected(shell::AppError::core_offline()));
}

constexpr std::string_view kSamplePath = "/path/to/screenshot.png";

support::Json check_json(bool built_in, std::string without_note, std::string with_note,
                         support::Json issue = nullptr) {
  support::Json check = support::Json::object();
  check["issue"] = std::move(issue);
  check["builtIn"] = built_in;
  check["variables"] = {"image_path", "alias",     "agent",          "cwd",
                        "branch",     "timestamp", "repositoryRoot", "user_note"};
  check["withoutNote"] = std::move(without_note);
  check["withNote"] = std::move(with_note);
  return check;
}

support::Json issue_for(std::string_view text) {
  const core::TemplateError error = core::parse_prompt(text).error();
  return support::Json::object({{"message", error.text()}, {"at", error.at}});
}

TEST(CheckPromptTemplate, PreviewsWithTheSampleValuesOrSaysWhyNot) {
  const std::string path(kSamplePath);
  const support::Json built_in =
      check_json(true, "Analyze this screenshot and help me address the issue:\n" + path,
                 "The button overlaps the label.\n\nScreenshot:\n" + path);
  struct Case {
    const char* why;
    std::optional<std::string> source;
    support::Json check;
  };
  const Case cases[] = {
      {"absent", std::nullopt, built_in},
      {"empty", "", built_in},
      // White space alone, of every kind, is blank too.
      {"blank", "  \n\t\u3000", built_in},
      // The note's line disappears when there is no note.
      {"note and path", "{user_note}\n{image_path}",
       check_json(false, path, "The button overlaps the label.\n" + path)},
      // Variables without a value in the sample render as nothing.
      {"branch and root", "On {branch} in {repositoryRoot}:\n{alias} {agent} {cwd}\n{image_path}",
       check_json(false, "api-server Claude Code /path/to/project\n" + path,
                  "api-server Claude Code /path/to/project\n" + path)},
      // Checked as given: leading white space is kept.
      {"kept as written", "  {image_path} at {timestamp}",
       check_json(false, "  " + path + " at 2026-10-02T09:30:00+09:00",
                  "  " + path + " at 2026-10-02T09:30:00+09:00")},
      // No {image_path}: the correction text and where, and no previews.
      {"no image path", "Look at this", check_json(false, "", "", issue_for("Look at this"))},
      {"unknown variable", "ab {nope}\n{image_path}",
       check_json(false, "", "", issue_for("ab {nope}\n{image_path}"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(check_prompt_template(c.source), c.check);
  }
  EXPECT_EQ(issue_for("ab {nope}\n{image_path}")["at"], 3) << "the offset of the brace";
}

TEST(CheckPromptTemplate, IsAnsweredWithinTheDispatchWithoutTheCore) {
  DropCommandDesk desk;
  desk.tap().take();
  const InvokeResult answer =
      desk.call("check_prompt_template", support::Json::object({{"source", ""}}));
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value["builtIn"], true);
  EXPECT_TRUE(desk.tap().take().empty());
  EXPECT_FALSE(desk.call("check_prompt_template", support::Json::object({{"source", 5}})).ok);
}

}  // namespace
}  // namespace tarnwick::commands
