/*
 * Reads and normalizes a list of image files and hands the outcome to the core as one batch for
 * the expected Drop. Each path yields one feedback item in the order given, and the images that
 * pass are also staged in the store and collected as pending imports. A bad file does not stop the
 * loop, so one call can mix accepted and rejected items. Both lists go to finish_import together
 * at the end, while the single-flight slot is still held.
 */
#include "src/commands/import_image_files.hpp"

#include <string>
#include <vector>

#include "src/commands/command_pool.hpp"
#include "src/commands/image_import.hpp"
#include "src/commands/managed_capture_session.hpp"
#include "src/persistence/blocking_job.hpp"
#include "src/persistence/data_folder_refusal.hpp"

namespace tarnwick::commands {
namespace {

using core::ContextInputOutcome;
using core::ContextInputRejection;

support::Result<void, shell::AppError> import_image_files(platform::window_shell::AppHandle& app,
                                                          const std::string& expected_drop_id,
                                                          const std::vector<std::string>& paths) {
  // An empty list is refused before the slot is taken, so it gets this answer even while another
  // import runs.
  if (paths.empty()) return support::unexpected(image_import::empty_drop());
  const auto session = managed_capture_session(app);
  if (session == nullptr) {
    return support::unexpected(
        image_import::image_input_unavailable(app.try_state<persistence::DataFolderRefusal>()));
  }
  auto guard = session->in_flight->begin();
  if (!guard) return support::unexpected(image_import::busy());
  const auto* core = app.try_state<core::CoreHandle>();
  if (core == nullptr) return support::unexpected(shell::AppError::core_offline());

  core::ContextInputFeedback feedback;
  feedback.source = core::ContextInputSource::FileDrop;
  std::vector<capture_store::PendingOwnedImport> pending;
  for (std::size_t position = 0; position < paths.size(); ++position) {
    core::ContextInputFeedbackItem item;
    item.ordinal = image_import::ordinal_at(position);
    item.display_label = image_import::safe_display_label(paths[position]);
    auto reject = [&item](ContextInputRejection reason) {
      item.outcome.value = ContextInputOutcome::Rejected{reason};
    };
    // Positions count from 0, so with a limit of 32 and 34 paths, positions 0 to 31 are read and
    // 32 and 33 are rejected. They still get their item, so the feedback covers the whole list.
    if (position >= image_import::kBatchLimit) {
      reject(ContextInputRejection::BatchLimitExceeded);
    } else if (auto read = persistence::run_blocking(
                   command_pool(),
                   [&path = paths[position]] { return image_import::read_normalized_file(path); });
               !read) {
      // Here the pool job itself failed, so there is no reason from the reader to pass on; the
      // next branch has one.
      reject(ContextInputRejection::UnreadableInput);
    } else if (!*read) {
      reject(read->error());
    } else {
      image_import::stage_pending_import(*session->store, std::move(**read).png, item, pending);
    }
    // Moved only now, because the branches above still write to the item or pass it to staging.
    feedback.items.push_back(std::move(item));
  }
  // The slot is held until every rollback is done.
  return image_import::finish_import(*core, expected_drop_id, std::move(feedback),
                                     std::move(pending));
}

}  // namespace

void register_import_image_files(shell::CommandBodies& bodies) {
  bodies.add(
      "import_image_files", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(std::string drop_id,
                            input.args.required<std::string>("expectedDropId"));
        TW_ASSIGN_OR_RETURN(std::vector<std::string> paths,
                            input.args.required<std::vector<std::string>>("paths"));
        return [&app = input.app, drop_id = std::move(drop_id), paths = std::move(paths)] {
          auto imported = import_image_files(app, drop_id, paths);
          if (!imported) return shell::CommandReply::error(std::move(imported).error());
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
