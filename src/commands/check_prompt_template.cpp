/*
 * Turns a prompt template into a JSON report of its first parse problem, if any, and of two sample
 * renderings. The command body reads the optional source at dispatch and leaves the check to the
 * action it returns. Blank or absent text takes the built-in path, other text goes through the
 * parser, and both paths fill the same five keys. The sample values are fixed apart from the note.
 */
#include "src/commands/check_prompt_template.hpp"

#include <string>

#include "core/model/prompts/prompt_template.hpp"
#include "support/counter.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace tarnwick::commands {
namespace {

using core::TemplateVariable;

constexpr std::string_view kSampleNote = "The button overlaps the label.";

core::TemplateValues sample_values(std::string_view note) {
  return core::TemplateValues()
      .with(TemplateVariable::ImagePath, "/path/to/screenshot.png")
      .with(TemplateVariable::Alias, "api-server")
      .with(TemplateVariable::Agent, "Claude Code")
      .with(TemplateVariable::Cwd, "/path/to/project")
      .with(TemplateVariable::Timestamp, "2026-10-02T09:30:00+09:00")
      .with(TemplateVariable::UserNote, note);
}

// The built-in template for `note`, rendered with it; empty if it ever failed to parse.
std::string built_in_preview(std::string_view note) {
  // The note goes to both calls: it picks the built-in text as well as filling it, so the two must
  // agree.
  auto parsed = core::Template::parse(core::default_template(note));
  return parsed ? parsed->render(sample_values(note)) : std::string();
}

support::Json issue_of(const core::TemplateError& error) {
  // These two kinds are reported at 0 whatever `error.at` holds, so a page cannot tell them from
  // an error at the first character by `at` alone.
  const bool has_offset = error.kind != core::TemplateError::Kind::UnsafeValue &&
                          error.kind != core::TemplateError::Kind::ImagePathDropped;
  support::Json issue = support::Json::object();
  issue["message"] = error.text();
  issue["at"] = has_offset ? support::saturating_cast<std::uint32_t>(error.at) : 0U;
  return issue;
}

}  // namespace

support::Json check_prompt_template(std::optional<std::string_view> source) {
  support::Json check = support::Json::object();
  check["issue"] = nullptr;
  check["builtIn"] = false;
  check["variables"] = support::Json::array();
  for (std::string_view name : core::kTemplateVariableNames) {
    check["variables"].push_back(std::string(name));
  }
  // Trimming decides only whether the text is blank. The untrimmed source is what gets parsed
  // below, so offsets count from the text as typed.
  if (!source || support::trim_white_space(*source).empty()) {
    check["builtIn"] = true;
    check["withoutNote"] = built_in_preview("");
    check["withNote"] = built_in_preview(kSampleNote);
    return check;
  }
  auto parsed = core::parse_prompt(*source);
  if (!parsed) {
    check["issue"] = issue_of(parsed.error());
    // Empty strings keep both keys present beside an issue.
    check["withoutNote"] = "";
    check["withNote"] = "";
    return check;
  }
  check["withoutNote"] = parsed->render(sample_values(""));
  check["withNote"] = parsed->render(sample_values(kSampleNote));
  return check;
}

void register_check_prompt_template(shell::CommandBodies& bodies) {
  bodies.add(
      "check_prompt_template", shell::CommandKind::Immediate,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(std::optional<std::string> source,
                            input.args.optional<std::string>("source"));
        // The action owns the string, and the view passed on points into that copy.
        return [source = std::move(source)] {
          return shell::CommandReply::value(check_prompt_template(
              source ? std::optional<std::string_view>(*source) : std::nullopt));
        };
      });
}

}  // namespace tarnwick::commands
