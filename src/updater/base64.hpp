#pragma once
// Strict standard Base64 (the RFC 4648 alphabet with "+" and "/"), as the update keys
// and signatures are written. A pure function, safe on any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::updater {

// The bytes the text encodes, or none. Only canonical text decodes: the length is a
// multiple of four, "=" padding stands exactly where the length needs it, the unused
// bits of the last character are zero, and there is no white space or line break
// anywhere. (General-purpose decoders skip all of these, and so accept texts that
// another verifier would read differently.)
std::optional<std::string> decode_base64(std::string_view text);

// decode_base64 of the text with Unicode white space trimmed from both ends; white
// space inside the text still fails.
std::optional<std::string> decode_trimmed_base64(std::string_view text);

}  // namespace tarnwick::updater
