#pragma once
// A standing problem shown in the settings window: a data file that could not be read or
// saved, a transport that cannot be scanned, a platform facility that is missing. Ids
// come from one strictly increasing counter shared by every health entry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/sessions/transport.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

enum class HealthKind {
  UpdaterFailed,
  StorageFileCorrupt,
  StorageFileFromNewerVersion,
  StorageWriteFailed,
  StorageFileUnreadable,
  StorageUnavailable,
  StorageRunMarkerUnavailable,
  StorageRetentionNormalized,
  TransportExecutableMissing,
  TransportSocketPermissionDenied,
  TransportSocketTimeout,
  TransportSocketUnreachable,
  TransportSocketUnreadable,
  TransportAdapterUnresponsive,
  TransportForcedOnAbsent,
  ShortcutUnavailable,
  CaptureFailed,
  TelemetrySendFailed,
};

inline constexpr std::array<std::string_view, 18> kHealthKindNames = {
    "updaterFailed",
    "storageFileCorrupt",
    "storageFileFromNewerVersion",
    "storageWriteFailed",
    "storageFileUnreadable",
    "storageUnavailable",
    "storageRunMarkerUnavailable",
    "storageRetentionNormalized",
    "transportExecutableMissing",
    "transportSocketPermissionDenied",
    "transportSocketTimeout",
    "transportSocketUnreachable",
    "transportSocketUnreadable",
    "transportAdapterUnresponsive",
    "transportForcedOnAbsent",
    "shortcutUnavailable",
    "captureFailed",
    "telemetrySendFailed",
};

std::string_view json_name(HealthKind kind);
support::Json to_json(HealthKind kind);

struct HealthEntry {
  std::uint64_t id = 0;
  HealthKind kind = HealthKind::UpdaterFailed;
  std::string message;                         // what happened
  std::string user_action;                     // what the user can do
  std::optional<std::string> file_name;        // the data file, for storage problems
  std::optional<std::string> backup_path;      // where an unreadable file was set aside
  std::optional<Transport> transport;          // for transport problems
  std::optional<std::string> last_success_at;  // the transport's last successful scan

  bool operator==(const HealthEntry&) const = default;

  // {"id", "kind", "message", "userAction", "fileName", "backupPath", "transport",
  // "lastSuccessAt"}, absent values as null.
  support::Json to_json() const;
};

}  // namespace tarnwick::core
