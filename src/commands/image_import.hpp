#pragma once
// Image import into the Drop in flight, from the clipboard or from dropped files: every
// acceptable image is stored as a pending import first, then the whole batch goes to the
// core in one request; a batch the core refuses (or never answers) is rolled back, so a
// refused import leaves no capture behind. Inputs that are not acceptable images are not
// errors: they reach the core as rejected items of the batch's feedback.
//
// Dropped paths come from outside: only the checks here decide what is read (a regular
// file with one link, at most 64 MiB + 1 bytes, then the image checks before decoding).
// Blocking; command threads, with file and image work on the command pool.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/context_bundles/context_input.hpp"
#include "src/capture/image_input.hpp"
#include "src/capture_store/capture_store.hpp"
#include "src/persistence/data_folder_refusal.hpp"
#include "src/shell/app_error.hpp"
#include "support/result.hpp"

namespace tarnwick::commands::image_import {

// At most this many dropped files are read per request.
inline constexpr std::size_t kBatchLimit = 32;
inline constexpr std::size_t kLabelCharacters = 96;

shell::AppError empty_drop();
// The run has no capture session: `refused`, when it does not use its data folder, says why.
shell::AppError image_input_unavailable(const persistence::DataFolderRefusal* refused = nullptr);
shell::AppError busy();
shell::AppError clipboard_unavailable();
shell::AppError rollback_or_error();
// The core's refusal of an import that was not applied.
shell::AppError actor_refusal(const core::ContextBundleEditResult& answer);

// The 1-based ordinal of the input at `position`, held at the largest 32-bit value.
std::uint32_t ordinal_at(std::size_t position);

// The name shown for a dropped file: its last component, made valid UTF-8, without
// control and bidirectional formatting characters, cut to 96 characters; none when
// nothing usable is left.
std::optional<core::ContextInputDisplayLabel> safe_display_label(std::string_view path);

core::ContextInputRejection rejection_of(capture::image_input::ImageRefusal refusal);

// Reads one dropped file and normalises it; the rejection says why it cannot be used.
support::Result<capture::image_input::PreparedImage, core::ContextInputRejection>
read_normalized_file(const std::string& path);

// Why the store could not take an image, as the HUD says it: a full disk when the disk or
// the user's quota had no room for the file or the index, a full capture list when the
// index is as large as it is read back, else a storage failure.
core::ContextInputRejection storage_rejection_of(const capture_store::CaptureStoreError& error);

// Stores one acceptable image as a pending import of the batch: `item` is accepted with
// the new capture's id, or rejected with `storage_rejection_of` when the store refuses it.
void stage_pending_import(capture_store::CaptureStore& store, std::string png,
                          core::ContextInputFeedbackItem& item,
                          std::vector<capture_store::PendingOwnedImport>& pending);

// Hands the batch to the core; on anything but applied, rolls back every pending import
// and answers the refusal (or the undo error when a rollback was not done).
support::Result<void, shell::AppError> finish_import(
    const core::CoreHandle& core, const std::string& expected_drop_id,
    core::ContextInputFeedback feedback, std::vector<capture_store::PendingOwnedImport> pending);

}  // namespace tarnwick::commands::image_import
