/*
 * Takes image inputs into the capture store and settles them with the core. A dropped path is read
 * under a size bound and normalised; image bytes then enter the store as a pending import, and
 * that same step writes the outcome into the input's feedback item. The core is asked last, since
 * an accepted item carries the id of a capture already stored. One bad input becomes a rejection
 * inside the feedback, while a refused batch becomes an `AppError` that tells the user what to do
 * next.
 */
#include "src/commands/image_import.hpp"

#include <limits>
#include <utility>

#include "core/model/overloaded.hpp"
#include "src/capture/capture_failure_reason.hpp"
#include "src/commands/command_pool.hpp"
#include "src/persistence/blocking_job.hpp"
#include "support/read_regular_file.hpp"
#include "support/text.hpp"

namespace tarnwick::commands::image_import {
namespace {

namespace image_input = capture::image_input;
using core::ContextInputRejection;

shell::AppError routing(std::string message, std::string user_action) {
  return {shell::AppErrorCategory::Routing, std::move(message), std::move(user_action)};
}

// Characters that reorder how the text around them is shown.
bool is_bidi_format(char32_t c) {
  // The single values are the Arabic letter mark and the two direction marks; the ranges hold the
  // embeddings and overrides, then the isolates. After U+202E, for example, "gnp.exe" is shown as
  // "exe.png".
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

shell::AppError empty_drop() {
  return routing("The file drop did not contain an image path.",
                 "Drop one or more PNG, JPEG, or TIFF files onto the HUD.");
}

shell::AppError image_input_unavailable(const persistence::DataFolderRefusal* refused) {
  // A restart alone would meet the same refusal: its reason says what to change first.
  if (refused) {
    return {shell::AppErrorCategory::Storage,
            "Image storage is unavailable in this Tarnwick run: Tarnwick does not use its data "
            "folder, where it keeps images.",
            refused->user_action()};
  }
  return {shell::AppErrorCategory::Storage, "Image storage is unavailable in this Tarnwick run.",
          "Quit Tarnwick from the menu bar, start it again, and retry the import."};
}

shell::AppError busy() {
  return routing("Tarnwick is busy capturing, importing, or installing an update.",
                 "Wait for the current operation to finish, then retry the import.");
}

shell::AppError clipboard_unavailable() {
  return {shell::AppErrorCategory::Capture,
          "Tarnwick could not read image data from the clipboard.",
          "Copy the image again and retry while the HUD session list is focused."};
}

shell::AppError rollback_or_error() {
  return {shell::AppErrorCategory::Storage,
          "Tarnwick could not completely undo an image import the current Drop refused.",
          "Quit Tarnwick from the menu bar before retrying the import."};
}

shell::AppError actor_refusal(const core::ContextBundleEditResult& answer) {
  using Result = core::ContextBundleEditResult;
  // Overload resolution prefers the four lambdas with an exact type over the generic one. An
  // alternative added to the variant therefore still compiles and gets the last message until it
  // has its own lambda.
  return std::visit(
      core::Overloaded{
          [](const Result::NoDropInFlight&) {
            return routing("There is no active Drop to receive these images.",
                           "Start a new Drop before adding images.");
          },
          [](const Result::DropMismatch&) {
            return routing("The Drop changed before these images finished importing.",
                           "Drop or paste the images onto the current HUD again.");
          },
          [](const Result::NotEditable&) {
            return routing("This Drop has already started delivery and cannot accept more images.",
                           "Finish or cancel this Drop, then add the images to a new Drop.");
          },
          [](const Result::Refused& refused) {
            if (refused.error.kind == core::ContextBundleEditError::Kind::DuplicateCapture) {
              return routing("The image batch would duplicate an image already in this Drop.",
                             "Remove the duplicate and try the import again.");
            }
            return routing("Tarnwick could not reconcile the image batch with this Drop.",
                           "Try the import again on a new Drop.");
          },
          // The core never answers these to an import; they read as an unreconciled batch.
          [](const auto&) {
            return routing("Tarnwick could not reconcile the image batch with this Drop.",
                           "Try the import again on a new Drop.");
          },
      },
      answer.value);
}

std::uint32_t ordinal_at(std::size_t position) {
  constexpr std::size_t kLargest = std::numeric_limits<std::uint32_t>::max();
  // The comparison comes before the addition: position 4294967294 gives 4294967295, and the next
  // position gives the same, where a cast of the sum would wrap to 0.
  return static_cast<std::uint32_t>(position >= kLargest ? kLargest : position + 1);
}

std::optional<core::ContextInputDisplayLabel> safe_display_label(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A path that ends in a slash has an empty last component and gets no label, even if a folder
  // name stands before the slash.
  if (last.empty() || last == "..") return std::nullopt;
  std::string kept;
  std::size_t characters = 0;
  for (const char32_t c : support::decode_utf8(support::to_valid_utf8(last))) {
    // Skipped characters do not count towards the limit, because the filter runs before the count.
    // With 120 plain letters the loop stops at the 97th, before appending it.
    if (support::is_control(c) || is_bidi_format(c)) continue;
    if (characters == kLabelCharacters) break;
    support::append_utf8(kept, c);
    ++characters;
  }
  // The label type has the last word: a name that is empty after filtering, or that the type
  // refuses, ends as no label and not as an error.
  auto label = core::ContextInputDisplayLabel::try_new(std::move(kept));
  if (!label) return std::nullopt;
  return std::move(label).value();
}

ContextInputRejection rejection_of(image_input::ImageRefusal refusal) {
  switch (refusal) {
    case image_input::ImageRefusal::Empty:
      return ContextInputRejection::EmptyData;
    case image_input::ImageRefusal::EncodedTooLarge:
      return ContextInputRejection::EncodedSizeExceeded;
    case image_input::ImageRefusal::UnsupportedType:
      return ContextInputRejection::UnsupportedType;
    case image_input::ImageRefusal::CorruptOrTruncated:
      return ContextInputRejection::CorruptOrTruncated;
    case image_input::ImageRefusal::DimensionTooLarge:
      return ContextInputRejection::DimensionLimitExceeded;
    case image_input::ImageRefusal::DecodedTooLarge:
      return ContextInputRejection::DecodedSizeExceeded;
  }
  // Reached only by a value outside the enumerators listed above. The switch has no default, so a
  // compiler's switch warning can point at a new enumerator without a case.
  return ContextInputRejection::CorruptOrTruncated;
}

support::Result<image_input::PreparedImage, ContextInputRejection> read_normalized_file(
    const std::string& path) {
  // Links are followed (a link to a picture is a fine thing to drop), but the file reached
  // must be a plain file that no second name shares.
  auto bytes =
      support::read_regular_file(path, image_input::kMaxEncodedBytes + 1, {.single_link = true});
  if (!bytes) return support::unexpected(ContextInputRejection::UnreadableInput);
  // The read may return one byte more than the limit, which is what makes an oversized file
  // visible: 67108864 bytes pass, while 67108865 are rejected here for size and not as unreadable.
  if (bytes->size() > image_input::kMaxEncodedBytes) {
    return support::unexpected(ContextInputRejection::EncodedSizeExceeded);
  }
  auto normalized = image_input::normalize_image_input(*bytes);
  if (!normalized) return support::unexpected(rejection_of(normalized.error()));
  return std::move(normalized).value();
}

ContextInputRejection storage_rejection_of(const capture_store::CaptureStoreError& error) {
  switch (capture::CaptureFailureReason::from_store_error(error).write) {
    case capture::WriteFailureReason::NoSpace:
      return ContextInputRejection::StorageFull;
    case capture::WriteFailureReason::IndexFull:
      return ContextInputRejection::CaptureListFull;
    default:
      return ContextInputRejection::StorageFailed;
  }
}

void stage_pending_import(capture_store::CaptureStore& store, std::string png,
                          core::ContextInputFeedbackItem& item,
                          std::vector<capture_store::PendingOwnedImport>& pending) {
  auto stored = store.create_pending_owned_import(command_pool(), std::move(png));
  if (!stored) {
    // Nothing joins `pending` on this path, so a later rollback has nothing to undo for this item,
    // and the caller can go on with the next input.
    item.outcome.value = core::ContextInputOutcome::Rejected{storage_rejection_of(stored.error())};
    return;
  }
  // The id must be read before the import is moved into `pending` on the next line.
  item.outcome.value = core::ContextInputOutcome::Accepted{stored->capture().id};
  pending.push_back(std::move(stored).value());
}

support::Result<void, shell::AppError> finish_import(
    const core::CoreHandle& core, const std::string& expected_drop_id,
    core::ContextInputFeedback feedback, std::vector<capture_store::PendingOwnedImport> pending) {
  const auto answer = core.apply_context_bundle_input(expected_drop_id, std::move(feedback));
  if (answer && std::holds_alternative<core::ContextBundleEditResult::Applied>(answer->value)) {
    return {};  // the captures now belong to the Drop's bundle
  }
  bool all_undone = true;
  for (auto& import : pending) {
    // Rollback consumes the import. The loop goes on after a failure, so one capture that cannot
    // be removed does not keep the others in the store; any answer but `Removed` counts as not
    // undone.
    auto undone = std::move(import).rollback(command_pool());
    if (!undone || *undone != capture_store::PendingOwnedImportRollback::Removed) {
      all_undone = false;
    }
  }
  // The undo error outranks the core's own refusal, because captures may remain in the store. The
  // missing answer is checked next, since the last line dereferences it.
  if (!all_undone) return support::unexpected(rollback_or_error());
  if (!answer) return support::unexpected(shell::AppError::core_offline());
  return support::unexpected(actor_refusal(*answer));
}

}  // namespace tarnwick::commands::image_import
