#pragma once
// Capture previews: a stored capture's image as pages can show it. PNG and JPEG are sent
// unchanged once they decode completely, TIFF and a PDF screenshot's first page are
// rendered to PNG, and every size is checked before anything is decoded. The bytes come
// from the capture store's preview read (src/capture_store/preview_file.hpp), which is
// also how remote staging reads a capture, so a host gets the bytes a preview would read.
// Blocking; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/capture_store/preview_file.hpp"

namespace tarnwick::commands::capture_preview {

inline constexpr std::size_t kInputLimit = capture_store::kPreviewInputLimit;
inline constexpr double kMaxUserUnit = 75000;

// The image a page is sent.
struct PreparedImage {
  std::string bytes;
  std::string media_type;  // "image/png" or "image/jpeg"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// None when the bytes are not a PNG, JPEG, TIFF or PDF that can be shown within the
// limits.
std::optional<PreparedImage> display_ready_image(std::string_view bytes);

// Why a PNG, JPEG or TIFF is too large to be shown, by the size its header declares (a
// side longer than 16,384 pixels, or more pixels than the decoded-image limit); none
// when it is not one of those or is within the limits.
std::optional<std::string> oversize_reason(std::string_view bytes);

}  // namespace tarnwick::commands::capture_preview
