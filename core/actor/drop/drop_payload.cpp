/*
 * Chooses the text a Drop pastes and turns it into a paste request. A user template that is not
 * blank wins over the built-in prompts; without one, the form depends on whether the pane's flag
 * can be read, whether note and paths fit on one line, and whether there is a request file.
 * render_drop_payload adds the one-line fallback, and injection_request accepts or refuses a text
 * by its line breaks. render_staged_payload repeats the same rendering once the remote paths are
 * known.
 */
#include "core/actor/drop/drop_payload.hpp"

#include <utility>

#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::core {

namespace {

// Each built-in prompt has a form with the note and one without, so a blank note leaves no empty
// paragraph or stray space behind.
constexpr std::string_view kPromptWithoutNote =
    "Analyze this screenshot and help me address the issue:\n{image_path}";
constexpr std::string_view kPromptWithNote = "{user_note}\n\nScreenshot:\n{image_path}";
constexpr std::string_view kOneLineWithoutNote =
    "Analyze this screenshot and help me address the issue: {image_path}";
constexpr std::string_view kOneLineWithNote = "{user_note} Screenshot: {image_path}";
// The leading space belongs to these forms; render_payload_for gives a user template for the same
// target one as well, so keep the two in step.
constexpr std::string_view kGhosttyClaudeWithoutNote =
    " Analyze this screenshot and help me address the issue. {image_path}";
constexpr std::string_view kGhosttyClaudeWithNote = " {user_note} {image_path}";
constexpr std::string_view kRequestFilePointer =
    "Read this request file and follow its instructions for the listed screenshots: "
    "{image_path}";

bool is_blank(std::string_view text) { return support::trim_white_space(text).empty(); }

bool is_multi_line(std::string_view text) {
  return text.find_first_of("\n\r") != std::string_view::npos;
}

// Only for the constants above: a parse failure here is fatal, so a user's text goes through
// parse_prompt instead, which returns the error.
Template built_in(std::string_view text) {
  auto parsed = Template::parse(text);
  if (!parsed) support::fatal("the shipped default is a valid template");
  return std::move(parsed).value();
}

// The values every rendering takes from the context.
TemplateValues context_values(const DropContext& context) {
  // None of these needs a target, which lets prompt_file_contents render from the context alone.
  return TemplateValues()
      .with(TemplateVariable::ImagePath, context.image_path)
      .with(TemplateVariable::UserNote, context.user_note)
      .with(TemplateVariable::Branch, context.branch)
      .with(TemplateVariable::RepositoryRoot, context.repository_root)
      .with(TemplateVariable::Timestamp, context.timestamp);
}

TemplateValues all_values(const DropContext& context, const SessionEntry& target) {
  return context_values(context)
      .with(TemplateVariable::Alias, target.title)
      .with(TemplateVariable::Agent, agent_display_name(target.agent))
      .with(TemplateVariable::Cwd, target.cwd);
}

bool ghostty_claude(const SessionEntry& target) {
  return target.key.transport == Transport::Ghostty && target.agent == AgentKind::ClaudeCode;
}

std::optional<std::string_view> request_file_of(const DropContext& context) {
  // An empty path counts as no request file, so the pointer cannot name an empty path. The
  // returned view points into the context, which has to outlive it.
  if (!context.request_file || context.request_file->empty()) return std::nullopt;
  return *context.request_file;
}

std::string_view multi_line_prompt(const DropContext& context) {
  return is_blank_note(context.user_note) ? kPromptWithoutNote : kPromptWithNote;
}

// The built-in prompt's single-line form, when the Drop's prompt fits on one line.
std::optional<std::string_view> one_line_prompt(const SessionEntry& target,
                                                const DropContext& context) {
  // Paths joined by a line feed, or a note such as "a\nb", rule out a single line. An empty path
  // gives none either, and render_payload_for then goes on to its later choices.
  if (needs_prompt_file(context) || context.image_path.empty()) return std::nullopt;
  const bool blank = is_blank_note(context.user_note);
  if (ghostty_claude(target)) return blank ? kGhosttyClaudeWithoutNote : kGhosttyClaudeWithNote;
  return blank ? kOneLineWithoutNote : kOneLineWithNote;
}

bool uses_built_in_prompt(const DropContext& context) {
  // A template of white space only counts as no template. The answer decides both which prompt is
  // rendered and whether a one-line form may be kept beside it.
  return !context.template_body || is_blank(*context.template_body);
}

}  // namespace

std::string_view agent_display_name(AgentKind agent) {
  switch (agent) {
    case AgentKind::ClaudeCode:
      return "Claude Code";
    case AgentKind::Codex:
      return "Codex";
    case AgentKind::Grok:
      return "Grok";
    case AgentKind::OpenCode:
      return "OpenCode";
    case AgentKind::Unknown:
      return "unknown";
  }
  return "unknown";
}

bool is_blank_note(std::string_view note) { return is_blank(note); }

support::Result<void, TemplateError> check_note(const DropContext& context) {
  // The note is checked by code point and not by byte, because a control such as U+0085 takes two
  // bytes in UTF-8. Tab and line breaks are controls too, so they are let through by name.
  for (char32_t c : support::decode_utf8(context.user_note)) {
    bool allowed = c == U'\t' || c == U'\n' || c == U'\r' || !support::is_control(c);
    if (!allowed) {
      TemplateError error;
      error.kind = TemplateError::Kind::UnsafeValue;
      error.variable = TemplateVariable::UserNote;
      return support::unexpected(error);
    }
  }
  return {};
}

bool needs_prompt_file(const DropContext& context) {
  // A blank note such as " \n " does not count, line feed or not, because the prompt without the
  // note is used for it.
  return is_multi_line(context.image_path) ||
         (!is_blank_note(context.user_note) && is_multi_line(context.user_note));
}

std::optional<std::string> prompt_file_contents(const DropContext& context) {
  if (!needs_prompt_file(context)) return std::nullopt;
  // The note is not checked here; request_file_contents runs check_note before it calls this.
  return built_in(multi_line_prompt(context)).render(context_values(context));
}

support::Result<std::optional<std::string>, TemplateError> render_user_template(
    const DropContext& context, const SessionEntry& target) {
  // An empty optional is a success that tells the callers to go on with the built-in prompt.
  if (uses_built_in_prompt(context)) return std::optional<std::string>();
  TW_ASSIGN_OR_RETURN(Template parsed, parse_prompt(*context.template_body));
  // A control character in a note the template uses is refused during this rendering, so the
  // callers run check_note only on the built-in path.
  TW_ASSIGN_OR_RETURN(std::string rendered, parsed.render_checked(all_values(context, target)));
  return std::optional<std::string>(std::move(rendered));
}

support::Result<std::optional<std::string>, TemplateError> request_file_contents(
    const DropContext& context, const SessionEntry& target) {
  TW_ASSIGN_OR_RETURN(auto rendered, render_user_template(context, target));
  if (rendered) {
    // The rendered text decides, not the note: a template that leaves out a note of several lines
    // can still fit on one line and then needs no file.
    if (rendered->find('\n') == std::string::npos) return std::optional<std::string>();
    return rendered;
  }
  TW_RETURN_IF_ERROR(check_note(context));
  return prompt_file_contents(context);
}

support::Result<std::string, TemplateError> request_file_pointer(std::string_view path) {
  // The variable {image_path} stands for the request file's path here, not for an image.
  TW_ASSIGN_OR_RETURN(Template pointer, Template::parse(kRequestFilePointer));
  return pointer.render(TemplateValues().with(TemplateVariable::ImagePath, path));
}

support::Result<std::string, TemplateError> render_payload_for(const SessionEntry& target,
                                                               const DropContext& context,
                                                               bool bracket_capable) {
  TW_ASSIGN_OR_RETURN(auto rendered, render_user_template(context, target));
  if (rendered) {
    // With a readable flag the template keeps its line breaks, and a request file is not pointed
    // to even when there is one.
    if (bracket_capable) return std::move(*rendered);
    if (rendered->find('\n') == std::string::npos) {
      // A user template gets the space that the built-in forms for this target start with, but not
      // a second one: "Look: /a.png" becomes " Look: /a.png".
      if (ghostty_claude(target) && !context.image_path.empty() && !rendered->starts_with(' ')) {
        *rendered = std::string(" ").append(*rendered);
      }
      return std::move(*rendered);
    }
    // The text has several lines and the flag cannot be read, so the pointer goes in its place.
    // Without a request file the text is returned as it is, and injection_request judges its line
    // breaks later.
    if (auto request_file = request_file_of(context)) return request_file_pointer(*request_file);
    return std::move(*rendered);
  }

  TW_RETURN_IF_ERROR(check_note(context));
  // The order is a preference: the one-line form first, so an existing request file is not used
  // for a prompt that fits; then the pointer; and the multi-line prompt when neither is to be had.
  if (!bracket_capable) {
    if (auto one_line = one_line_prompt(target, context)) {
      return built_in(*one_line).render(all_values(context, target));
    }
    if (needs_prompt_file(context)) {
      if (auto request_file = request_file_of(context)) return request_file_pointer(*request_file);
    }
  }
  return built_in(multi_line_prompt(context)).render(all_values(context, target));
}

void DropPayload::settle_on_one_line() {
  // The exchange empties the optional while taking its string, so a second call changes nothing.
  if (one_line) text = *std::exchange(one_line, std::nullopt);
}

support::Result<DropPayload, TemplateError> render_drop_payload(const SessionEntry& target,
                                                                const DropContext& context,
                                                                bool bracket_capable) {
  TW_ASSIGN_OR_RETURN(std::string text, render_payload_for(target, context, bracket_capable));
  DropPayload payload{std::move(text), std::nullopt};
  // A text already on one line, such as the request file pointer, needs no second form.
  if (!is_multi_line(payload.text) || !uses_built_in_prompt(context)) return payload;
  if (auto one_line = one_line_prompt(target, context)) {
    payload.one_line = built_in(*one_line).render(all_values(context, target));
  }
  return payload;
}

support::Result<InjectionRequest, BlockReason> injection_request(const SessionKey& target,
                                                                 const std::string& payload,
                                                                 BracketReading bracket,
                                                                 std::uint8_t agent_confirmation) {
  // Both ways of making a request report a shape problem; this turns it into a block reason in one
  // place.
  auto shaped = [](support::Result<InjectionRequest, PromptShapeProblem> request)
      -> support::Result<InjectionRequest, BlockReason> {
    if (!request) return support::unexpected(BlockReason::prompt_shape(request.error()));
    return std::move(request).value();
  };
  // One line needs neither the flag nor the confirmation, so it passes even with NotRead and 1.
  if (!is_multi_line(payload)) return shaped(InjectionRequest::make(target, payload));
  switch (bracket) {
    case BracketReading::On:
      // A readable, set flag is not enough for a block: an unrecognised program also needs the
      // user's confirmation. A carriage return in the payload is still refused by the call below.
      if (agent_confirmation == 1) return support::unexpected(BlockReason::unrecognised_program());
      return shaped(InjectionRequest::with_bracketed_paste(target, payload));
    // Off and NotRead both refuse, but with different reasons: the first is a known mismatch, the
    // second a reading that is missing.
    case BracketReading::Off:
      return support::unexpected(BlockReason::mismatch(Check::PasteAsBlock));
    case BracketReading::NotRead:
      return support::unexpected(BlockReason::unverified(Check::PasteAsBlock));
  }
  return support::unexpected(BlockReason::unverified(Check::PasteAsBlock));
}

CoreError template_refusal(const TemplateError& error) {
  // The two cases are told apart because the user mends them in different places.
  const bool note = error.kind == TemplateError::Kind::UnsafeValue &&
                    error.variable == TemplateVariable::UserNote;
  return refused(error.text(),
                 note ? "Nothing was sent. Edit the note, then press Enter again."
                      : "Nothing was sent. Fix the prompt template in Settings, or choose Use "
                        "built-in, then press Enter again.");
}

support::Result<DropPayload, BlockReason> render_staged_payload(
    const StagedDrop& drop, const std::vector<std::string>& remote_paths,
    const std::optional<std::string>& remote_request_file) {
  const auto protocol_mismatch = BlockReason::remote_staging(
      {RemoteStagingProblem::Kind::Class, RemoteHealthFailureClass::ProtocolMismatch});
  // There must be one path for each bundle item: three paths for two images are refused, as are an
  // empty list and an answer the Drop is not waiting for.
  if (!drop.staging_pending || remote_paths.empty() || remote_paths.size() != drop.bundle_items) {
    return support::unexpected(protocol_mismatch);
  }
  std::optional<std::string> request_file = remote_request_file;
  // Clearing an empty path first lets the two checks below treat it as a missing file.
  if (request_file && request_file->empty()) request_file.reset();
  if (drop.expects_request_file && !request_file) {
    return support::unexpected(BlockReason::remote_staging(
        {RemoteStagingProblem::Kind::TmuxTooOld, RemoteHealthFailureClass::Unclassified}));
  }
  if (!drop.expects_request_file && request_file) return support::unexpected(protocol_mismatch);
  if (!drop.target) return support::unexpected(BlockReason::unverified(Check::Session));

  // drop.context is only a reference, so the remote paths go into a copy and the Drop's own
  // context keeps its local ones.
  DropContext context = drop.context;
  context.image_path.clear();
  // Two paths become "/r/a.png\n/r/b.png". That makes needs_prompt_file true, so the built-in
  // prompt goes through the request file when the flag cannot be read.
  for (std::size_t i = 0; i < remote_paths.size(); ++i) {
    if (i) context.image_path += '\n';
    context.image_path += remote_paths[i];
  }
  context.request_file = std::move(request_file);
  auto payload = render_drop_payload(*drop.target, context, drop.bracket_capable);
  if (!payload) return support::unexpected(protocol_mismatch);
  return std::move(payload).value();
}

}  // namespace tarnwick::core
