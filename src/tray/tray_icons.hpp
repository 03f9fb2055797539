#pragma once
// The four menu-bar icons: 36 x 36 PNG images (8-bit RGBA) drawn as template images, in
// black with coverage in the alpha channel, so the menu bar can tint them. The idle
// icon is the one the item is created with; TARNWICK_TRAY_PREVIEW may pick another at
// start. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tarnwick::tray {

enum class TrayIconVariant { Idle, Inflight, IdleBadge, InflightBadge };

inline constexpr std::uint32_t kTrayIconSide = 36;

// "idle", "inflight", "idle-badge", "inflight-badge".
std::string_view tray_icon_variant_name(TrayIconVariant variant);

// The PNG of the variant, or the encoder's failure.
support::Result<std::string, std::string> tray_icon_png(TrayIconVariant variant);

// The variant a preview value selects: exactly "inflight", "idle-badge" or
// "inflight-badge"; any other value (or none) selects nothing.
std::optional<TrayIconVariant> preview_variant(std::optional<std::string_view> value);

}  // namespace tarnwick::tray
