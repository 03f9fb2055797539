#pragma once
// What a Drop types into a pane: the path of its image (or the paths of all its
// images), alone or inside a prompt, or a one-line pointer to a request file holding the
// whole prompt. This file chooses the form, renders the text and the request file's
// contents, and turns the text into the paste act's request. Pure: the command layer
// writes the request file and the drop handlers send the act.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/actor/drop/block_reason.hpp"
#include "core/actor/drop/injection_request.hpp"
#include "core/model/agents/agent_enumerations.hpp"
#include "core/model/context_bundles/drop_context.hpp"
#include "core/model/core_error.hpp"
#include "core/model/prompts/prompt_template.hpp"
#include "core/model/snapshot/session_entry.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// The path given to a remote Drop's payload before its request file is uploaded.
inline constexpr std::string_view kRequestFilePlaceholder = "<request file not uploaded yet>";

// "Claude Code", "Codex", "Grok", "OpenCode" or "unknown": the value of {agent}.
std::string_view agent_display_name(AgentKind agent);

// Whitespace only (or empty).
bool is_blank_note(std::string_view note);

// Refuses a note holding a character other than tab, line feed, carriage return and the
// characters from U+0020 up, except DEL and U+0080 to U+009F (UnsafeValue, user_note).
support::Result<void, TemplateError> check_note(const DropContext& context);

// True when the image paths span several lines, or the note is not blank and does.
bool needs_prompt_file(const DropContext& context);

// The built-in multi-line prompt when a prompt file is needed; none otherwise.
std::optional<std::string> prompt_file_contents(const DropContext& context);

// The user's template rendered for the target; none when the Drop uses the built-in
// prompt.
support::Result<std::optional<std::string>, TemplateError> render_user_template(
    const DropContext& context, const SessionEntry& target);

// The request file's text, or none when the Drop needs no request file.
support::Result<std::optional<std::string>, TemplateError> request_file_contents(
    const DropContext& context, const SessionEntry& target);

// The one-line pointer to a request file.
support::Result<std::string, TemplateError> request_file_pointer(std::string_view path);

// The payload text a Drop pastes into the target. `bracket_capable`: the pane's
// bracketed-paste flag can be read before the paste, so the payload may keep its line
// breaks.
support::Result<std::string, TemplateError> render_payload_for(const SessionEntry& target,
                                                               const DropContext& context,
                                                               bool bracket_capable);

// What a Drop in flight will paste. The built-in prompt goes over two lines to a pane
// whose flag can be read; should the probe find that the pane takes no pasted block, the
// prompt's one-line form, kept beside it, is pasted instead of refusing the Drop.
struct DropPayload {
  std::string text;
  // The built-in prompt on one line, while `text` is that prompt over several lines.
  // None for the user's template (its lines are the user's to keep) and for a prompt
  // that cannot be one line (several images, a note over several lines).
  std::optional<std::string> one_line;

  // Makes the one-line form the text, when there is one. Only before the paste: once
  // pasted, the text must stay what the pane was given.
  void settle_on_one_line();

  bool operator==(const DropPayload&) const = default;
};

// `render_payload_for`, with the one-line form beside a two-line built-in prompt.
support::Result<DropPayload, TemplateError> render_drop_payload(const SessionEntry& target,
                                                                const DropContext& context,
                                                                bool bracket_capable);

// The fresh probe's reading of the pane's bracketed-paste flag.
enum class BracketReading { On, Off, NotRead };

// The paste act's request for the payload. `agent_confirmation`: 0 the pane runs an
// agent Tarnwick recognises, 1 it does not and the user has not confirmed a pause of
// this Drop, 2 it does not but the user confirmed one.
support::Result<InjectionRequest, BlockReason> injection_request(const SessionKey& target,
                                                                 const std::string& payload,
                                                                 BracketReading bracket,
                                                                 std::uint8_t agent_confirmation);

// The refusal a page shows for a template or note error.
CoreError template_refusal(const TemplateError& error);

// What an SSH Drop's payload is rendered again from once its images are on the host.
struct StagedDrop {
  const DropContext& context;
  std::size_t bundle_items = 0;
  bool staging_pending = false;  // the Drop waits for this staging
  bool expects_request_file = false;
  bool bracket_capable = false;
  // The target's row: from the registered sessions by id, else from the Drop's frozen
  // candidates by the whole key; none when neither holds it.
  const SessionEntry* target = nullptr;
};

// The payload rendered with the remote paths (in bundle order) and the uploaded
// request file, or the block reason that fails the Drop.
support::Result<DropPayload, BlockReason> render_staged_payload(
    const StagedDrop& drop, const std::vector<std::string>& remote_paths,
    const std::optional<std::string>& remote_request_file);

}  // namespace tarnwick::core
