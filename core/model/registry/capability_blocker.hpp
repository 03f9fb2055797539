#pragma once
// Why a terminal withholds a capability, each with a sentence and a remedy, and the
// blocker a session row carries: its ordinal (0 to 15, 0 being a terminal Tarnwick does
// not support yet) with a detail byte.

#include <cstdint>
#include <string_view>

namespace tarnwick::core {

enum class CapabilityBlocker : std::uint8_t {
  ObserveOnly = 1,
  NoAttachWithoutRun = 2,
  UnpredictableInput = 3,
  PaneProcessHidden = 4,
  GhosttyApiUnconfirmed = 5,
  NoReadBack = 6,
  NoPermittedWayIn = 7,
  NoInputChannel = 8,
  PermissionDeclined = 9,
  PermissionPending = 10,
  PermissionAppMissing = 11,
  SurfaceUncertain = 12,
  TargetNotReady = 13,
  StepUnsupported = 14,
  RemoteFocus = 15,
};

std::string_view sentence(CapabilityBlocker blocker);
std::string_view remedy(CapabilityBlocker blocker);

// What withholds delivery to a registered session. Equality compares the detail only
// for the ordinals that use one (9, 10, 11 and 14).
struct SessionBlocker {
  std::uint8_t ordinal = 0;  // 0 to 15
  std::uint8_t detail = 0;

  bool operator==(const SessionBlocker& other) const;

  // The row's texts; ordinal 0 has its own pair.
  std::string_view sentence() const;
  std::string_view remedy() const;
};

}  // namespace tarnwick::core
