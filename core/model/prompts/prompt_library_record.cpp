/*
 * Opens a record that may arrive as an object or as a positional array, and gives both forms the
 * same reader. Type and array length are checked here first, so that these errors name the record
 * the caller expected.
 */
#include "core/model/prompts/prompt_library_record.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarnwick::core::prompt_library {

support::JsonError invalid_length(std::size_t got, std::string_view expected, std::size_t want,
                                  std::string path) {
  return support::JsonError{
      fmt::format("invalid length {}, expected {} with {} elements", got, expected, want),
      std::move(path)};
}

support::JsonResult<support::RecordReader> open_record(const support::Json& value,
                                                       const std::string& path,
                                                       std::span<const std::string_view> fields,
                                                       std::string_view expected,
                                                       std::size_t leading) {
  if (value.is_array()) {
    if (value.size() != fields.size()) {
      // The min keeps the unsigned subtraction from wrapping when the array is shorter than its
      // leading values: an empty array with leading 1 gives 0. The two values of ["create", "a"]
      // give 1.
      return support::unexpected(invalid_length(value.size() - std::min(leading, value.size()),
                                                expected, fields.size() - leading, path));
    }
    return support::RecordReader::open(value, path, {fields, support::UnknownKeys::Ignore, true});
  }
  if (!value.is_object()) return support::unexpected(support::invalid_type(value, expected, path));
  return support::RecordReader::open(value, path, {fields, support::UnknownKeys::Ignore});
}

}  // namespace tarnwick::core::prompt_library
