#pragma once
// The key id of an update public key: what the build markers and the trust check compare
// to tell two keys apart. A pure function, safe on any thread.

#include <string>
#include <string_view>

#include "src/updater/rejected.hpp"

namespace tarnwick::updater {

// The SHA-256 of the key packet (the bytes the second line of the minisign public-key
// file decodes to) as 64 lower-case hexadecimal digits. `public_key_text` is the standard
// Base64 of that file, with white space allowed around it. Refusals: "Invalid updater key
// encoding.", "Invalid updater key text.", "Invalid updater key.", "Missing updater
// key.", "Invalid updater key packet.".
Verified<std::string> fingerprint(std::string_view public_key_text);

}  // namespace tarnwick::updater
