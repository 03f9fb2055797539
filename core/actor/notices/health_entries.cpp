/*
 * Turns storage and platform problems into the kind and the fixed sentences of a health entry, and
 * turns a finished entry into a toast where its kind calls for one. The problem types pick their
 * text from the variant alternative or the kind they hold, and share one helper that says what
 * Tarnwick started with. The toast function sees only the entry, so message, action and backup
 * path must be filled in before it is called. The remaining helper shortens text by characters.
 */
#include "core/actor/notices/health_entries.hpp"

#include <fmt/format.h>

#include "core/model/overloaded.hpp"
#include "support/text.hpp"

namespace tarnwick::core {
namespace {

// What Tarnwick started with in place of a stored document: most documents hold
// settings, while the history and the capture index hold what the user did.
std::string_view started_with(std::string_view file_name) {
  // Compares the bare file name exactly, so a name with a folder in front would get the settings
  // wording. The phrases have no subject because callers place them after "so it" or "and". They
  // are string literals, so the returned views stay valid.
  if (file_name == "history.json") return "started with no Recent Drops";
  if (file_name == "captures.json") return "started with an empty capture list";
  return "started with default settings";
}

}  // namespace

std::string refused_data_folder_action(std::string_view refusal) {
  // A refusal has to be a complete sentence, as another sentence is appended to it. Without one,
  // general advice takes its place.
  if (refusal.empty()) {
    return "Check that the Tarnwick data folder is reachable and writable, then start Tarnwick "
           "again.";
  }
  return std::string(refusal) + " Then start Tarnwick again.";
}

HealthKind StorageDegradation::health_kind() const {
  // There is no catch-all here, so a new alternative in the variant does not compile until it is
  // given a kind.
  return std::visit(
      Overloaded{
          [](const FileUnreadable&) { return HealthKind::StorageFileUnreadable; },
          [](const Unavailable&) { return HealthKind::StorageUnavailable; },
          [](const RunMarkerUnavailable&) { return HealthKind::StorageRunMarkerUnavailable; },
          [](const RetentionNormalized&) { return HealthKind::StorageRetentionNormalized; },
      },
      value);
}

std::optional<std::string> StorageDegradation::file_name() const {
  // The generic last lambda answers for the alternatives without a file. A new alternative that
  // has a file name needs its own lambda, or it silently yields none. The return types are spelled
  // out because std::visit needs the same type from each lambda.
  return std::visit(
      Overloaded{
          [](const FileUnreadable& d) -> std::optional<std::string> { return d.file_name; },
          [](const RetentionNormalized& d) -> std::optional<std::string> { return d.file_name; },
          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
      },
      value);
}

std::string StorageDegradation::message() const {
  return std::visit(
      Overloaded{
          [](const FileUnreadable& d) {
            return fmt::format(
                "Tarnwick could not read {}, so it {} and left the file exactly as it is.",
                d.file_name, started_with(d.file_name));
          },
          [](const Unavailable&) {
            // Built as std::string because the neighbouring lambdas return the result of
            // fmt::format, and std::visit does not accept differing return types.
            return std::string(
                "Tarnwick could not open its data folder, so it started with default settings "
                "and cannot save anything in this session.");
          },
          [](const RunMarkerUnavailable&) {
            return std::string(
                "Tarnwick could not update the file it uses to tell whether the previous run "
                "ended normally.");
          },
          [](const RetentionNormalized& d) {
            return fmt::format(
                "Tarnwick replaced an invalid capture retention value in {} with the safe 7-day "
                "default and kept your other settings.",
                d.file_name);
          },
      },
      value);
}

std::string StorageDegradation::user_action() const {
  return std::visit(
      Overloaded{
          [](const FileUnreadable& d) {
            return fmt::format(
                "Tarnwick will not save over {} while it cannot be read, so nothing in it is "
                "lost. Check that the Tarnwick data folder is readable, then start Tarnwick "
                "again.",
                d.file_name);
          },
          [](const Unavailable& d) {
            // The closing "then" refers back to the reason, which therefore has to say what to
            // change first. An empty reason would leave it hanging, so that case gets its own
            // text.
            if (!d.reason.empty()) {
              return d.reason + " Your existing files are untouched; start Tarnwick again then.";
            }
            return std::string(
                "Your existing files are untouched. Check that the Tarnwick data folder is "
                "reachable, then start Tarnwick again.");
          },
          [](const RunMarkerUnavailable&) {
            return std::string(
                "Tarnwick works normally; only its own report of how the last run ended is "
                "affected. Check that the Tarnwick data folder is writable if this keeps "
                "happening.");
          },
          [](const RetentionNormalized&) {
            return std::string(
                "Tarnwick saved the corrected value. Review the retention period in Settings if "
                "you want a different value.");
          },
      },
      value);
}

HealthKind StorageRecovery::health_kind() const {
  return kind == Kind::Corruption ? HealthKind::StorageFileCorrupt
                                  : HealthKind::StorageFileFromNewerVersion;
}

std::string StorageRecovery::message() const {
  if (kind == Kind::Corruption) {
    // Corruption also covers files that were too large to read. The shift turns bytes into whole
    // MiB, rounding down: 25165824 becomes 24, and 1572864 (1.5 MiB) becomes 1.
    if (larger_than) {
      return fmt::format(
          "Tarnwick did not read {} because the file is larger than the {} MiB it reads, so it "
          "{}.",
          file_name, *larger_than >> 20, started_with(file_name));
    }
    return fmt::format("Tarnwick could not read {}, so it {}.", file_name, started_with(file_name));
  }
  return fmt::format(
      "{} was written by a newer version of Tarnwick, so Tarnwick did not read it and {}.",
      file_name, started_with(file_name));
}

std::string StorageRecovery::user_action() const {
  if (kind == Kind::Corruption) {
    return fmt::format(
        "Your previous file was saved to {}. Reveal in Finder shows it, and you can open it to "
        "copy back any values you want to keep.",
        backup);
  }
  return fmt::format(
      "Your previous file was saved to {}. Reveal in Finder shows it. Update Tarnwick to use it "
      "again, or open the backup to copy values across.",
      backup);
}

HealthKind PlatformDegradation::health_kind() const {
  // Telemetry leaves the switch for the final return, so the function returns a value on every
  // path.
  switch (kind) {
    case Kind::Shortcut:
      return HealthKind::ShortcutUnavailable;
    case Kind::Capture:
      return HealthKind::CaptureFailed;
    case Kind::Telemetry:
      break;
  }
  return HealthKind::TelemetrySendFailed;
}

std::optional<ToastRequest> health_entry_toast(const HealthEntry& entry) {
  std::uint8_t priority = 2;
  // Only the kinds named here raise a toast. A new kind stays silent until it is added, as
  // StorageRunMarkerUnavailable and TelemetrySendFailed do now.
  switch (entry.kind) {
    case HealthKind::StorageFileCorrupt:
    case HealthKind::StorageFileFromNewerVersion:
    case HealthKind::StorageWriteFailed:
    case HealthKind::StorageFileUnreadable:
    case HealthKind::StorageUnavailable:
    case HealthKind::StorageRetentionNormalized:
    case HealthKind::ShortcutUnavailable:
      break;
    case HealthKind::CaptureFailed:
      priority = 0;
      break;
    default:
      return std::nullopt;
  }
  ToastRequest request;
  request.message = entry.message;
  request.user_action = entry.user_action;
  // Adds only the reveal button. The dismiss button seen on toasts in the snapshot is not added
  // here.
  if (entry.backup_path) {
    request.actions.push_back(
        ToastAction::for_kind({ToastActionKind::RevealBackupInFinder{*entry.backup_path}}));
  }
  request.priority = priority;
  request.outcome = ToastOutcome::Failure;
  return request;
}

std::string first_characters(std::string_view text, std::size_t limit) {
  // Cutting decoded characters instead of bytes keeps a multi-byte character whole: 600 times "é"
  // cut to 512 gives 1024 bytes. A combining mark counts as a character of its own, so it can be
  // cut off from its letter.
  const std::u32string scalars = support::decode_utf8(text);
  if (scalars.size() <= limit) return support::encode_utf8(scalars);
  // Taking the part through a view avoids a second copy of the decoded text.
  return support::encode_utf8(std::u32string_view(scalars).substr(0, limit));
}

}  // namespace tarnwick::core
