/*
 * Gets a random UUID from libuuid and returns its text.
 */
#include "src/telemetry/random_uuid.hpp"

#include <uuid/uuid.h>

namespace tarnwick::telemetry {

std::string random_uuid_v4() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  // 36 characters and the terminating null, which the returned string leaves out.
  char text[37];
  uuid_unparse_lower(bytes, text);
  return std::string(text, 36);
}

}  // namespace tarnwick::telemetry
