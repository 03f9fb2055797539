#pragma once
// Whether a file name shows an image kind the HUD and the terminals can take: png, jpg,
// jpeg, tiff or pdf, in any ASCII letter case. Pure function.

#include <filesystem>

namespace tarnwick::screenshot_discovery {

// The extension is what follows the last "." of the final name; a name whose only dot
// leads it (".png") has none, and an extension that is not UTF-8 never matches.
bool is_renderable(const std::filesystem::path& path);

}  // namespace tarnwick::screenshot_discovery
