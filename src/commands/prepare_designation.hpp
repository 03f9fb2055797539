#pragma once
// Everything a target designation hands the core with the user's choice, so that the
// core can deliver the Drop without asking the page again: the prompt template that
// applies, a correlation freezing the Drop the page showed, the paths of the bundle's
// images, and, for terminals other than tmux, the prompt saved in advance as a request
// file so that the pane receives one line pointing to it. Refuses the designation whole
// when an image no longer resolves, the chosen template was deleted, the note or the
// template cannot be rendered safely, or the request file cannot be saved.
//
// Runs on the calling command's thread: it waits on the core (a refusal report, a
// session-entry query) and on a blocking pool (the request file). The capture session
// is read from the window shell's managed state as std::shared_ptr<capture::CaptureSession>
// and may be absent.

#include <memory>
#include <optional>
#include <string>

#include "core/actor/drop_handlers/drop_orchestration.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "core/model/context_bundles/drop_context.hpp"
#include "core/model/prompts/prompt_library.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/shell/app_error.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::commands {

// What the page chose, as the calling command settled it.
struct DesignationChoice {
  core::SessionKey key;
  std::string expected_drop_id;  // the dropId the page showed
  std::optional<std::string> note;
  std::optional<core::PromptTemplateId> template_id;  // chosen with a ⌃ shortcut
};

struct PreparedDesignation {
  core::DropContext context;
  core::DropSelectionCorrelation correlation;
};

// The body of the chosen library template (its deletion refused), or else the user's
// default prompt template, which may be absent.
support::Result<std::optional<std::string>, core::CoreError> designation_template(
    const core::Settings& settings, std::optional<core::PromptTemplateId> template_id);

// Saves `text` as a new request file through the capture store on a blocking pool of the
// command layer and gives its path; any failure, a missing session included, is the
// storage refusal.
support::Result<std::string, shell::AppError> prepare_prompt_file(
    const capture::CaptureSession* session, std::string text);

// The ten steps, in order; the first refusal is the answer. `snapshot` is the one the
// caller took just before; `clock` stamps the refusal report.
support::Result<PreparedDesignation, shell::AppError> prepare_designation(
    platform::window_shell::AppHandle& app, const core::AppSnapshot& snapshot,
    const core::CoreHandle& core, const support::ClockPort& clock, const DesignationChoice& choice);

}  // namespace tarnwick::commands
