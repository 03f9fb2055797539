#pragma once
// Why a transport as a whole could not be scanned.

namespace tarnwick::core {

enum class ScanFailure {
  GhosttyTargetMissing,
  GhosttyPermissionDenied,
  GhosttyUnsupportedApi,
  GhosttyObservationUnavailable,
  ExecutableMissing,
  AdapterUnresponsive,
  ObservationUnavailable,
};

}  // namespace tarnwick::core
