/*
 * Compresses a whole buffer in one library call into a string sized for the worst case, then cut
 * to the real length.
 */
#include "src/app_context/asset_build/brotli_compress.hpp"

#include <brotli/encode.h>

#include <cstdint>

namespace tarnwick::app_context {

std::optional<std::string> brotli_compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) return std::nullopt;  // too large for the library
  // Goes in as the room in out and comes back as the bytes written.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace tarnwick::app_context
