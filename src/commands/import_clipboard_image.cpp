/*
 * Reads an image from the clipboard, normalizes it and hands it to the core as a batch of one for
 * the expected Drop. Registration parses the argument and returns an action, and the action does
 * the work, waiting on its own thread while the read and the normalization run on the command
 * pool. An absent or refused image still goes to finish_import as a rejected item; a missing
 * session, a busy slot, an absent core or a failed job ends the call earlier with an error.
 */
#include "src/commands/import_clipboard_image.hpp"

#include <string>
#include <vector>

#include "src/commands/command_pool.hpp"
#include "src/commands/image_import.hpp"
#include "src/commands/managed_capture_session.hpp"
#include "src/persistence/blocking_job.hpp"
#include "src/persistence/data_folder_refusal.hpp"

namespace tarnwick::commands {
namespace {

namespace image_input = capture::image_input;

support::Result<void, shell::AppError> import_clipboard_image(
    platform::window_shell::AppHandle& app, const std::string& expected_drop_id) {
  const auto session = managed_capture_session(app);
  if (session == nullptr) {
    return support::unexpected(
        image_import::image_input_unavailable(app.try_state<persistence::DataFolderRefusal>()));
  }
  // Taken before the clipboard is touched, so an import that finds the slot in use is refused
  // without reading anything. The guard is a local, so each return below gives it up.
  auto guard = session->in_flight->begin();
  if (!guard) return support::unexpected(image_import::busy());
  const auto* core = app.try_state<core::CoreHandle>();
  if (core == nullptr) return support::unexpected(shell::AppError::core_offline());

  // The result has two layers: the pool job and, inside it, the clipboard read. A failure of
  // either gives the same error, while an empty clipboard passes both as an empty optional.
  auto read = persistence::run_blocking(
      command_pool(), [session] { return session->clipboard_images->read_image(); });
  if (!read || !*read) return support::unexpected(image_import::clipboard_unavailable());

  core::ContextInputFeedbackItem item;
  item.ordinal = 1;
  item.display_label = core::ContextInputDisplayLabel::try_new("Clipboard image").value();
  std::vector<capture_store::PendingOwnedImport> pending;
  const std::optional<capture::ClipboardImage>& image = **read;
  if (!image) {
    item.outcome.value =
        core::ContextInputOutcome::Rejected{core::ContextInputRejection::EmptyData};
  } else {
    auto normalized = persistence::run_blocking(command_pool(), [&bytes = image->bytes] {
      return image_input::normalize_image_input(bytes);
    });
    // A failed job is an error of the call; a refusal by the normalizer concerns the image and
    // becomes the item's rejection.
    if (!normalized) return support::unexpected(image_import::clipboard_unavailable());
    if (!*normalized) {
      item.outcome.value =
          core::ContextInputOutcome::Rejected{image_import::rejection_of(normalized->error())};
    } else {
      image_import::stage_pending_import(*session->store, std::move(**normalized).png, item,
                                         pending);
    }
  }
  core::ContextInputFeedback feedback;
  feedback.source = core::ContextInputSource::Clipboard;
  feedback.items.push_back(std::move(item));
  // The slot is held until every rollback is done.
  return image_import::finish_import(*core, expected_drop_id, std::move(feedback),
                                     std::move(pending));
}

}  // namespace

void register_import_clipboard_image(shell::CommandBodies& bodies) {
  bodies.add(
      "import_clipboard_image", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(std::string drop_id,
                            input.args.required<std::string>("expectedDropId"));
        return [&app = input.app, drop_id = std::move(drop_id)] {
          auto imported = import_clipboard_image(app, drop_id);
          if (!imported) return shell::CommandReply::error(std::move(imported).error());
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
