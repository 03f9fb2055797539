/*
 * Turns a capture id into a base64 image with two jobs on the command pool: the store reads the
 * file, then display_ready_image makes its bytes fit to show. Each job can fail by not finishing
 * or by finishing with a refusal, and capture_preview_of words these apart. Its failures all go
 * through preview_failed, so they share one category and one piece of advice.
 */
#include "src/commands/get_capture_preview.hpp"

#include <memory>
#include <string>

#include "src/capture/capture_session.hpp"
#include "src/commands/capture_preview.hpp"
#include "src/commands/command_pool.hpp"
#include "src/persistence/blocking_job.hpp"
#include "support/base64.hpp"
#include "support/json.hpp"

namespace tarnwick::commands {
namespace {

shell::AppError preview_failed(std::string message) {
  return {shell::AppErrorCategory::Capture, std::move(message),
          "Continue only if you recognize the capture from the other Drop details; otherwise "
          "leave the current choice."};
}

// Adds the closing full stop itself, so the details written out below come without one.
shell::AppError unreadable(std::string_view detail) {
  return preview_failed("Tarnwick could not read the capture to show it: " + std::string(detail) +
                        ".");
}

support::Result<support::Json, shell::AppError> capture_preview_of(
    const capture::CaptureSession& session, const std::string& id) {
  using ExportKind = capture_store::CaptureExportError::Kind;
  // One step: the store opens the file after its checks and reads it from that open
  // file; a screenshot outside the store is opened and read within its one look.
  auto read = persistence::run_blocking(
      command_pool(), [store = session.store, id] { return store->read_preview(id); });
  // The outer result says whether the job finished, the inner one what the store answered, so the
  // outer must be tested before *read is used.
  if (!read) return support::unexpected(unreadable("the capture lookup did not finish"));
  if (!*read) {
    const capture_store::PreviewReadFailure& failure = read->error();
    // The lookup part of the failure is consulted only for the other kinds, so a failed read has
    // to be sorted out first.
    if (failure.kind == capture_store::PreviewReadFailure::Kind::Read) {
      return support::unexpected(unreadable("the capture file could not be read"));
    }
    if (failure.lookup.kind == ExportKind::FileUnavailable) {
      return support::unexpected(preview_failed(
          "Tarnwick could not show a preview because the capture file is no longer available."));
    }
    if (failure.lookup.kind == ExportKind::Unreachable) {
      return support::unexpected(
          preview_failed("Tarnwick could not show a preview because the capture file did not "
                         "answer in time. It may be on a disk or network share that stopped "
                         "answering."));
    }
    // A lookup failure without a sentence of its own here is told in the store's words.
    return support::unexpected(unreadable(failure.lookup.message()));
  }
  const std::string created_at = std::move((*read)->created_at);
  // Kept after the conversion, because a refused image is looked at again to see whether its size
  // was the reason.
  const std::string bytes = std::move((*read)->bytes);
  auto prepared = persistence::run_blocking(
      command_pool(), [&bytes] { return capture_preview::display_ready_image(bytes); });
  if (!prepared) return support::unexpected(unreadable("the image conversion did not finish"));
  if (!*prepared) {
    // A screenshot is taken whatever its size; a preview says why it shows none.
    if (auto too_large = capture_preview::oversize_reason(bytes)) {
      return support::unexpected(
          preview_failed("Tarnwick cannot show a preview of this capture: " + *too_large + "."));
    }
    // Left for last: the bytes were read and are not oversized, so the format is what remains to
    // blame.
    return support::unexpected(
        unreadable("the capture file is not a readable PNG, JPEG, TIFF, or PDF"));
  }
  // Refers into prepared, which must stay alive until the answer is filled.
  const capture_preview::PreparedImage& image = **prepared;
  support::Json answer = support::Json::object();
  answer["bytesBase64"] = support::encode_base64(image.bytes);
  answer["createdAt"] = created_at;
  answer["mediaType"] = image.media_type;
  answer["width"] = image.width;
  answer["height"] = image.height;
  return answer;
}

}  // namespace

void register_get_capture_preview(shell::CommandBodies& bodies) {
  bodies.add(
      "get_capture_preview", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(auto session, input.state<std::shared_ptr<capture::CaptureSession>>());
        TW_ASSIGN_OR_RETURN(std::string id, input.args.required<std::string>("captureId"));
        // Copies the shared pointer out of the application state, so the session lives at least as
        // long as the action.
        return [session = *session, id = std::move(id)] {
          auto preview = capture_preview_of(*session, id);
          if (!preview) return shell::CommandReply::error(std::move(preview).error());
          return shell::CommandReply::value(std::move(preview).value());
        };
      });
}

}  // namespace tarnwick::commands
