#pragma once
// The standing problems the core lists in the snapshot's "health" (besides the transport
// entries the registry keeps): data files set aside at start-up, storage that could not
// be read or written, platform facilities that are missing, a failed update. Each has
// fixed sentences; some kinds also raise a failure toast.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/actor/notices/toasts.hpp"
#include "core/model/snapshot/health_entry.hpp"

namespace tarnwick::core {

// A storage problem found at start-up or reported by the shell later.
struct StorageDegradation {
  struct FileUnreadable {
    std::string file_name;
    bool operator==(const FileUnreadable&) const = default;
  };
  struct Unavailable {
    std::string reason;  // why the data folder was refused, as the start found it; may be empty
    bool operator==(const Unavailable&) const = default;
  };
  struct RunMarkerUnavailable {
    bool operator==(const RunMarkerUnavailable&) const = default;
  };
  // A retention value read from a bad stored value and replaced by 7 days.
  struct RetentionNormalized {
    std::string file_name;
    bool operator==(const RetentionNormalized&) const = default;
  };

  std::variant<FileUnreadable, Unavailable, RunMarkerUnavailable, RetentionNormalized> value;

  bool operator==(const StorageDegradation&) const = default;

  HealthKind health_kind() const;
  std::optional<std::string> file_name() const;
  std::string message() const;
  std::string user_action() const;
};

// What the user can do when the run does not use its data folder, `refusal` being why (as
// the start found it; may be empty): what the refusal says to change, then a new start.
std::string refused_data_folder_action(std::string_view refusal);

// A data file set aside at start-up as a backup copy. The sentences say what starting
// without it means: default settings, or an empty Recent Drops or capture list.
struct StorageRecovery {
  enum class Kind { Corruption, NewerVersion };

  Kind kind = Kind::Corruption;
  std::string file_name;
  std::string backup;  // the path of the set-aside copy
  // Corruption of a file that was not read because it is larger than this many bytes.
  std::optional<std::uint64_t> larger_than = std::nullopt;

  bool operator==(const StorageRecovery&) const = default;

  HealthKind health_kind() const;
  std::string message() const;
  std::string user_action() const;
};

// A platform problem with the reporting subsystem's own sentences.
struct PlatformDegradation {
  enum class Kind { Shortcut, Capture, Telemetry };

  Kind kind = Kind::Shortcut;
  std::string message;
  std::string user_action;

  bool operator==(const PlatformDegradation&) const = default;

  HealthKind health_kind() const;
};

inline constexpr std::string_view kUpdateProblemUserAction =
    "Try the update again after the next check, or reinstall a retained signed build.";
// An update problem text is kept to this many characters.
inline constexpr std::size_t kUpdateProblemLimit = 512;

// The failure toast a new entry of this kind raises: priority 0 for captureFailed, 2 for
// the storage kinds and shortcutUnavailable, none for the rest. A backup path gives a
// "Reveal in Finder" button.
std::optional<ToastRequest> health_entry_toast(const HealthEntry& entry);

// The first `limit` Unicode characters of the text.
std::string first_characters(std::string_view text, std::size_t limit);

}  // namespace tarnwick::core
