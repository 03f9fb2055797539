/*
 * Builds the text and paths of JSON errors, lengthening a parent path by one member or element per
 * call.
 */
#include "support/json.hpp"

#include <fmt/format.h>

namespace tarnwick::support {
namespace {

bool is_plain_key(std::string_view key) {
  if (key.empty()) return false;
  for (unsigned char c : key) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string JsonError::describe() const {
  if (path.empty()) return message;
  return fmt::format("{} at {}", message, path);
}

std::string json_path_key(std::string_view parent, std::string_view key) {
  // Other keys are quoted as JSON: `a b` under `$.x[2]` gives `$.x[2]["a b"]`. The replace handler
  // keeps `dump` from throwing on a key that is not valid UTF-8.
  if (is_plain_key(key)) return fmt::format("{}.{}", parent, key);
  return fmt::format("{}[{}]", parent,
                     Json(std::string(key)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string json_path_index(std::string_view parent, std::size_t index) {
  return fmt::format("{}[{}]", parent, index);
}

}  // namespace tarnwick::support
