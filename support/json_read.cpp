/*
 * Checks JSON values and turns them into plain C++ values, or into an error with a message and a
 * path. A failed check returns at once, so the caller learns of the first fault found. The value
 * readers take a value and its path, which lets a RecordReader find a member, work out its path
 * and pass both on. `open` checks the layout and the unknown keys before a member is read; a
 * missing required member shows up when it is asked for.
 */
#include "support/json_read.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "support/json_write.hpp"

namespace tarnwick::support {
namespace {

std::string quoted_names(std::span<const std::string_view> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two names read "`a` or `b`", three read "`a`, `b` or `c`".
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += fmt::format("`{}`", names[i]);
  }
  return text;
}

JsonError unknown_name(std::string_view what, std::string_view name,
                       std::span<const std::string_view> names, std::string path) {
  // With no names to list, the other message would break off after "expected one of".
  if (names.empty()) {
    return JsonError{fmt::format("unknown {} `{}`, there are no {}s", what, name, what),
                     std::move(path)};
  }
  return JsonError{
      fmt::format("unknown {} `{}`, expected one of {}", what, name, quoted_names(names)),
      std::move(path)};
}

std::optional<std::size_t> position_of(std::span<const std::string_view> names,
                                       std::string_view name) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

}  // namespace

void append_kept_keys(Json& object, const KeptKeys& kept) {
  // Assigning a new key appends it to the ordered object, so kept members follow in the map's byte
  // order. A key that the object already has would be overwritten in its place.
  for (const auto& [key, value] : kept) object[key] = value;
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", to_compact_json(value));
    case Json::value_t::string:
      return fmt::format("string {}", to_compact_json(value));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unsupported value";
  }
}

JsonError invalid_type(const Json& value, std::string_view expected, std::string path) {
  return JsonError{
      fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected),
      std::move(path)};
}

JsonResult<bool> read_bool(const Json& value, const std::string& path) {
  if (!value.is_boolean()) return unexpected(invalid_type(value, "a boolean", path));
  return value.get<bool>();
}

JsonResult<std::string> read_string(const Json& value, const std::string& path) {
  if (!value.is_string()) return unexpected(invalid_type(value, "a string", path));
  return value.get<std::string>();
}

JsonResult<std::uint64_t> read_u64(const Json& value, const std::string& path) {
  // This test must come first, because `is_number_integer` holds for unsigned numbers too; behind
  // it, that test lets through just the integers stored as signed.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {  // a negative integer
    return unexpected(
        JsonError{fmt::format("invalid value: integer `{}`, expected a non-negative integer",
                              value.get<std::int64_t>()),
                  path});
  }
  return unexpected(invalid_type(value, "a non-negative integer", path));
}

JsonResult<std::int64_t> read_i64(const Json& value, const std::string& path) {
  if (value.is_number_unsigned()) {
    std::uint64_t n = value.get<std::uint64_t>();
    // The comparison is made in u64, before the cast: 9223372036854775807 passes, while
    // 9223372036854775808 would turn negative if it were cast.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return unexpected(JsonError{
          fmt::format("invalid value: integer `{}`, expected an integer that fits i64", n), path});
    }
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return unexpected(invalid_type(value, "an integer", path));
}

JsonResult<std::vector<std::string>> read_string_list(const Json& value, const std::string& path) {
  if (!value.is_array()) return unexpected(invalid_type(value, "a sequence of strings", path));
  std::vector<std::string> list;
  list.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The first element that is not a string ends the read, and its index is in the error: the
    // third element of `$.tags` is reported at `$.tags[2]`.
    TW_ASSIGN_OR_RETURN(std::string item, read_string(value[i], json_path_index(path, i)));
    list.push_back(std::move(item));
  }
  return list;
}

JsonResult<std::size_t> read_enum(const Json& value, const std::string& path,
                                  std::span<const std::string_view> names, EnumForms forms) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (auto pos = position_of(names, name)) return *pos;
    return unexpected(unknown_name("variant", name, names, path));
  }
  if (value.is_object()) {
    // An empty object is refused here as well, so `begin()` below has a member to point to.
    if (value.size() != 1) {
      return unexpected(JsonError{"invalid value: map, expected a map with a single key", path});
    }
    const auto& [name, payload] = *value.get_ref<const Json::object_t&>().begin();
    auto pos = position_of(names, name);
    if (!pos) return unexpected(unknown_name("variant", name, names, path));
    // The payload must be null, and a wrong one is reported at the member's own path: `{"a":1}` at
    // `$` fails at `$.a`, whereas an unknown name fails at `$`.
    if (!payload.is_null()) {
      return unexpected(invalid_type(payload, "unit variant", json_path_key(path, name)));
    }
    return *pos;
  }
  if (forms.index && (value.is_number_unsigned() || value.is_number_integer())) {
    // With three names, 0 to 2 are positions, and 3 or -1 gets the range error. The unsigned test
    // keeps a negative number from being read as a huge u64.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() < names.size()) {
      return static_cast<std::size_t>(value.get<std::uint64_t>());
    }
    return unexpected(JsonError{fmt::format("invalid value: {}, expected variant index 0 <= i < {}",
                                            describe_json_value(value), names.size()),
                                path});
  }
  return unexpected(invalid_type(value, "a variant name", path));
}

JsonResult<RecordReader> RecordReader::open(const Json& value, std::string path,
                                            RecordShape shape) {
  if (value.is_array() && shape.by_position) {
    // Too few values are no error here: with three fields and two values, `find` returns nullptr
    // for the third, which `required` then reports as missing.
    if (value.size() > shape.fields.size()) {
      return unexpected(JsonError{fmt::format("invalid length {}, expected at most {} elements",
                                              value.size(), shape.fields.size()),
                                  std::move(path)});
    }
    return RecordReader(value, std::move(path), shape);
  }
  if (!value.is_object()) return unexpected(invalid_type(value, "a map", std::move(path)));

  RecordReader reader(value, std::move(path), shape);
  // Only the other two modes need the scan over the members. Positional arrays have returned
  // already, since they have no keys to check.
  if (shape.unknown == UnknownKeys::Ignore) return reader;
  for (const auto& [key, member] : value.items()) {
    if (position_of(shape.fields, key)) continue;
    if (shape.unknown == UnknownKeys::Reject) {
      // `path` was moved into the reader above, so the error takes its path from there. It names
      // the record, and the message names the key.
      return unexpected(unknown_name("field", key, shape.fields, reader.path_));
    }
    // The member is copied, so the kept keys do not depend on the JSON value that the reader
    // points to.
    reader.kept_.emplace(key, member);
  }
  return reader;
}

const Json* RecordReader::find(std::string_view key) const {
  if (value_->is_array()) {
    auto pos = position_of(shape_.fields, key);
    // The key's place in `fields` is the element's index, so reordering the fields changes which
    // value a key reads from an array.
    if (!pos || *pos >= value_->size()) return nullptr;
    return &(*value_)[*pos];
  }
  // The result points into the caller's JSON value, not into the reader, so it is good for as long
  // as that value is alive and unchanged.
  auto it = value_->find(std::string(key));
  return it == value_->end() ? nullptr : &*it;
}

std::string RecordReader::path_of(std::string_view key) const {
  if (value_->is_array()) {
    // The path follows the form the record came in: the second field of a record at `$` is `$[1]`
    // in an array and `$.label` in an object if its key is `label`. A key outside `fields` gets
    // the member form in both.
    if (auto pos = position_of(shape_.fields, key)) return json_path_index(path_, *pos);
  }
  return json_path_key(path_, key);
}

}  // namespace tarnwick::support
