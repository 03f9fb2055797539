#pragma once
// Opening the records of the prompt library and its edits: an object whose unknown keys
// are skipped, or an array holding exactly the record's values in field order.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core::prompt_library {

// "invalid length {got}, expected {expected} with {want} elements".
support::JsonError invalid_length(std::size_t got, std::string_view expected, std::size_t want,
                                  std::string path);

// Any other JSON type fails as an invalid type naming `expected` ("struct ..."). An
// array must hold exactly `fields.size()` values; the first `leading` of them (a tag)
// are not counted in the length error.
support::JsonResult<support::RecordReader> open_record(const support::Json& value,
                                                       const std::string& path,
                                                       std::span<const std::string_view> fields,
                                                       std::string_view expected,
                                                       std::size_t leading = 0);

}  // namespace tarnwick::core::prompt_library
