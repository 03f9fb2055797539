#pragma once
// Standard Base64 (the RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks)
// of some bytes, as data: URLs carry images. A pure function, safe on any thread.

#include <string>
#include <string_view>

namespace tarnwick::support {

std::string encode_base64(std::string_view bytes);

}  // namespace tarnwick::support
