/*
 * Both functions answer yes at once, without asking the system or blocking.
 */
#include "src/capture/screen_recording_access.hpp"

namespace tarnwick::permissions::screen_recording {

bool preflight() { return true; }

bool request_access() { return true; }

}  // namespace tarnwick::permissions::screen_recording
