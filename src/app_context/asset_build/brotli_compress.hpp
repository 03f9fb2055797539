#pragma once
// Brotli compression (RFC 7932) at the highest quality, through libbrotlienc: slow, and
// done once per page build by the build step, never at run time. A pure function, safe
// on any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::app_context {

// The compressed bytes; none when the library fails.
std::optional<std::string> brotli_compress(std::string_view bytes);

}  // namespace tarnwick::app_context
