#pragma once
// Small images for the tests, written by the real libraries: a PNG, a baseline JPEG and
// an uncompressed RGB TIFF in either byte order, of a given size, with a gradient.

#include <cstdint>
#include <string>

namespace tarnwick::capture::testing {

std::string make_png(std::uint32_t width, std::uint32_t height);
std::string make_jpeg(std::uint32_t width, std::uint32_t height);
enum class ByteOrder { Little, Big };
std::string make_tiff(std::uint32_t width, std::uint32_t height, ByteOrder order);

}  // namespace tarnwick::capture::testing
