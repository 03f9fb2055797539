#pragma once
// The JSON value type by name only, with its error value and the result of a record
// reader: what a header needs to declare `to_json` and `from_json`. The code that
// builds or reads JSON includes "support/json.hpp" (or a reader or writer header).

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tarnwick::support {

// Objects keep their members in the order they were read or inserted.
using Json = nlohmann::ordered_json;

// What went wrong, and where: `path` is a JSON path such as `$.hosts[2].alias`
// (empty for syntax errors, whose message already names the line and column).
struct JsonError {
  std::string message;
  std::string path;

  // "message at path", or the message alone.
  std::string describe() const;
  bool operator==(const JsonError&) const = default;
};

template <typename T>
using JsonResult = Result<T, JsonError>;

// The path of a member `key` of the value at `parent`.
std::string json_path_key(std::string_view parent, std::string_view key);
// The path of element `index` of the array at `parent`.
std::string json_path_index(std::string_view parent, std::size_t index);

}  // namespace tarnwick::support
