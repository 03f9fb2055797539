#pragma once
// A script's hash source as a content-security policy lists it: "'sha256-", the padded
// standard Base64 of the SHA-256 digest of the script's bytes, and "'" (53 characters).
// A pure function, safe on any thread.

#include <string>
#include <string_view>

namespace tarnwick::app_context {

std::string script_hash(std::string_view script);

}  // namespace tarnwick::app_context
