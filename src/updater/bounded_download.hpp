#pragma once
// The download of an update archive that never holds more than the manifest declared:
// the size is checked before any request, the response head before the body, and the
// running total before each piece is kept; the whole archive must then carry a valid
// signature by the build's update key. Blocks the calling thread for the request.

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/https_client.hpp"
#include "src/updater/rejected.hpp"

namespace tarnwick::updater {

// A declared size outside 1 to kMaxArchiveSize is refused before any request. `stop`
// cancels the request at once (the download then fails).
Verified<std::string> bounded_download(const platform::HttpsClient& client, const std::string& url,
                                       std::uint64_t declared_size, std::string_view signature,
                                       std::string_view public_key, std::stop_token stop = {});

}  // namespace tarnwick::updater
