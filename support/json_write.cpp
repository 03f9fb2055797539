/*
 * Formats a Json value as text with dump, passing the replace handler because the default one
 * throws on invalid UTF-8.
 */
#include "support/json_write.hpp"

namespace tarnwick::support {

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_pretty_json(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace tarnwick::support
