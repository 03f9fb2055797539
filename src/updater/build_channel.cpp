#include "src/updater/build_channel.hpp"

// Generated in the build folder from the channel configuration: the host, key and team
// identifier, the key id and the whole marker texts, or only the statement that this
// build has no channel.
#include "update_channel_config.hpp"

namespace tarnwick::updater {

#if TARNWICK_HAS_UPDATE_CHANNEL

namespace {

// Each marker is one text in the constant data, its NUL right after the value.
constexpr char kChannelMarker[] = TARNWICK_CHANNEL_MARKER;
constexpr char kEndpointMarker[] = TARNWICK_ENDPOINT_MARKER;
constexpr char kKeyIdMarker[] = TARNWICK_KEY_ID_MARKER;

}  // namespace

std::optional<UpdateChannel> build_channel() {
  return UpdateChannel{TARNWICK_UPDATE_HOST_TEXT, TARNWICK_UPDATE_PUBLIC_KEY_TEXT,
                       TARNWICK_UPDATE_TEAM_ID_TEXT};
}

void keep_build_markers() {
  // An address handed to an empty assembly statement must point at the whole array.
  for (const char* marker : {kChannelMarker, kEndpointMarker, kKeyIdMarker}) {
    asm volatile("" : : "r"(marker) : "memory");
  }
}

#else

std::optional<UpdateChannel> build_channel() { return std::nullopt; }

void keep_build_markers() {}

#endif

}  // namespace tarnwick::updater
