#pragma once
// JPEG files for the tests, written by libjpeg from the pixels a test chooses.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::platform::image::testing {

// `pixels` holds `height` rows of `width` samples of `components` bytes each (3: RGB,
// 1: grey); `progressive` writes the scans of a progressive JPEG instead of a baseline.
std::string write_jpeg(std::uint32_t width, std::uint32_t height, int components, bool progressive,
                       const std::vector<std::uint8_t>& pixels);

}  // namespace tarnwick::platform::image::testing
