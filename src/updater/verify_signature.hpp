#pragma once
// Whether a downloaded update archive carries a valid minisign signature by the build's
// update key. A pure function, safe on any thread.

#include <string_view>

#include "src/updater/rejected.hpp"

namespace tarnwick::updater {

// `signature_text` and `public_key_text` are the standard Base64 of a minisign signature
// file and of a minisign public-key file, with white space allowed around them. Prehashed
// and legacy signatures are both accepted; the trusted comment is covered by the global
// signature. Refusals: "Updater public key is unavailable or malformed.", "Updater
// signature is malformed.", "Updater public key is malformed.", "Updater signature
// verification failed.".
Verified<> verify_signature(std::string_view archive, std::string_view signature_text,
                            std::string_view public_key_text);

}  // namespace tarnwick::updater
