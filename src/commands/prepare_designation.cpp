#include "src/commands/prepare_designation.hpp"

#include "core/actor/drop/block_reason.hpp"
#include "core/actor/drop/drop_payload.hpp"
#include "src/capture/screen_reader.hpp"
#include "src/commands/drop_context.hpp"
#include "src/commands/managed_capture_session.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::commands {
namespace {

shell::AppError request_file_not_saved() {
  return {shell::AppErrorCategory::Storage,
          "Nothing was sent. Tarnwick could not save the request file needed to deliver this "
          "text safely.",
          "Check available disk space and retry, or copy the image path and paste it yourself."};
}

// The terminals whose payload must be one line: tmux, here or over SSH, takes a whole
// block through a paste buffer instead.
bool takes_request_file(core::Transport transport) {
  return transport != core::Transport::Tmux && transport != core::Transport::SshTmux;
}

// The correlation of the Drop the page showed; empty when the core's Drop is another.
core::DropSelectionCorrelation correlation_for(const core::AppSnapshot& snapshot,
                                               const std::string& expected_drop_id) {
  core::DropSelectionCorrelation correlation;
  correlation.drop_id = expected_drop_id;
  if (snapshot.active_drop && snapshot.active_drop->drop_id == expected_drop_id) {
    correlation.capture_ids = snapshot.active_drop->context_bundle.capture_ids();
    correlation.first_available_capture_id =
        core::ActiveDrop::primary_capture_id(*snapshot.active_drop);
  }
  return correlation;
}

// Designations save one small file each, and never many at once: one worker serves them.
support::BlockingPool& request_file_pool() {
  static support::BlockingPool pool("tarnwick-request", 1);
  return pool;
}

// The request file's text: none when the Drop needs no file (or the session is no longer
// listed to render the template for), or the refusal of the note or the template.
support::Result<std::optional<std::string>, core::CoreError> request_file_text(
    const core::DropContext& context, const std::optional<core::SessionEntry>& entry) {
  auto refusal = [](const core::TemplateError& error) {
    return support::unexpected(core::template_refusal(error));
  };
  if (!context.template_body) {
    if (auto checked = core::check_note(context); !checked) return refusal(checked.error());
    return core::prompt_file_contents(context);
  }
  if (!entry) return std::optional<std::string>();
  auto text = core::request_file_contents(context, *entry);
  if (!text) return refusal(text.error());
  return std::move(text).value();
}

}  // namespace

support::Result<std::optional<std::string>, core::CoreError> designation_template(
    const core::Settings& settings, std::optional<core::PromptTemplateId> template_id) {
  if (!template_id) return settings.default_prompt_template;
  TW_ASSIGN_OR_RETURN(std::string_view body, settings.prompt_library.body_for(*template_id));
  return std::optional<std::string>(std::string(body));
}

support::Result<std::string, shell::AppError> prepare_prompt_file(
    const capture::CaptureSession* session, std::string text) {
  if (session == nullptr) return support::unexpected(request_file_not_saved());
  auto path = session->store->create_prompt_file(request_file_pool(), std::move(text));
  if (!path) return support::unexpected(request_file_not_saved());
  return std::move(path).value();
}

support::Result<PreparedDesignation, shell::AppError> prepare_designation(
    platform::window_shell::AppHandle& app, const core::AppSnapshot& snapshot,
    const core::CoreHandle& core, const support::ClockPort& clock,
    const DesignationChoice& choice) {
  // The template first: a deleted one is refused before any image is looked at.
  auto template_body = designation_template(snapshot.settings, choice.template_id);
  if (!template_body) return support::unexpected(shell::AppError::from_core(template_body.error()));

  // What the page was looking at; the core holds it against its own Drop.
  core::DropSelectionCorrelation correlation = correlation_for(snapshot, choice.expected_drop_id);

  // The images, in bundle order.
  const auto shared_session = managed_capture_session(app);
  const capture::CaptureSession* session = shared_session.get();
  ResolvedDropContext resolved = drop_context(session == nullptr ? nullptr : session->store.get(),
                                              correlation.capture_ids, choice.note.value_or(""));
  core::DropContext context = std::move(resolved.context);

  context.template_body = std::move(template_body).value();

  // One image gone refuses the whole Drop; the core marks the item and parks the Drop.
  if (const BundleItemRefusal* refused = resolved.lookup.refusal()) {
    (void)core.refuse_drop_bundle_item(choice.expected_drop_id, refused->capture_id, refused->kind,
                                       clock.now());
    support::diag("a bundle image could not be resolved at designation: " +
                  refused->error.message() + "; the drop was refused whole");
    return support::unexpected(shell::AppError::injection_blocked(
        core::BlockReason::image_unavailable(
            refused->ordinal(), refused->kind == core::ContextBundleAvailability::Unreachable),
        0));
  }

  if (takes_request_file(choice.key.transport)) {
    // The row the template renders the session's variables from.
    std::optional<core::SessionEntry> entry;
    if (context.template_body) {
      auto listed = core.session_entry(choice.key);
      if (!listed) return support::unexpected(shell::AppError::core_offline());
      entry = std::move(*listed);
    }
    // Text these terminals would receive on several lines is saved instead, so that the
    // pane gets one line pointing to it.
    context.request_file.reset();
    auto text = request_file_text(context, entry);
    if (!text) return support::unexpected(shell::AppError::from_core(text.error()));
    if (*text) {
      TW_ASSIGN_OR_RETURN(context.request_file, prepare_prompt_file(session, std::move(**text)));
    }
  }

  // Only a designation that goes on to the core tells it about VoiceOver.
  (void)core.report_screen_reader(capture::pipeline::screen_reader_active(app));

  return PreparedDesignation{std::move(context), std::move(correlation)};
}

}  // namespace tarnwick::commands
