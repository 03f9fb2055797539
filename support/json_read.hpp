#pragma once
// Readers that turn JSON values into records, with serde-style messages
// ("invalid type: string \"30\", expected a boolean", "missing field `id`", ...) and the
// JSON path of the offending value.
//
// A record reader is written in three steps:
//
//   constexpr std::string_view kFields[] = {"alias", "label", "addedAt"};
//   Result<Host, JsonError> read_host(const Json& v, const std::string& path) {
//     TW_ASSIGN_OR_RETURN(auto rec, RecordReader::open(v, path, {kFields, UnknownKeys::Reject}));
//     Host host;
//     TW_ASSIGN_OR_RETURN(host.alias, rec.required("alias", read_string));
//     TW_ASSIGN_OR_RETURN(host.label, rec.optional("label", read_string));
//     ...
//   }

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace tarnwick::support {

// How a record treats members whose keys it does not know.
enum class UnknownKeys {
  Reject,  // strict: an unknown key fails the read
  Ignore,  // lenient: unknown keys are skipped
  Keep,    // preserving: unknown keys are kept and written back after the known keys
};

// Members a preserving record did not know, in ascending byte order of their keys
// (std::string compares bytes as unsigned, like memcmp).
using KeptKeys = std::map<std::string, Json>;

// Appends kept members to an object that already holds the record's known keys.
void append_kept_keys(Json& object, const KeptKeys& kept);

// "string \"x\"", "integer `3`", "floating point `1.5`", "boolean `true`", "null",
// "sequence", "map": how a message names the value it could not use.
std::string describe_json_value(const Json& value);

// The error for a value of the wrong kind: "invalid type: <value>, expected <expected>".
JsonError invalid_type(const Json& value, std::string_view expected, std::string path);

// Scalar readers. Integers must be JSON integers within the type's range; a fraction,
// an exponent or an out-of-range number fails.
JsonResult<bool> read_bool(const Json& value, const std::string& path);
JsonResult<std::string> read_string(const Json& value, const std::string& path);
JsonResult<std::uint64_t> read_u64(const Json& value, const std::string& path);
JsonResult<std::int64_t> read_i64(const Json& value, const std::string& path);
JsonResult<std::vector<std::string>> read_string_list(const Json& value, const std::string& path);

// An unsigned integer of a narrower type (u32, u16, u8).
template <typename T>
JsonResult<T> read_unsigned(const Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::uint64_t n, read_u64(value, path));
  if (n > std::numeric_limits<T>::max()) {
    return unexpected(JsonError{"invalid value: integer `" + std::to_string(n) +
                                    "`, expected an integer of at most " +
                                    std::to_string(std::numeric_limits<T>::max()),
                                path});
  }
  return static_cast<T>(n);
}

// The forms an enumeration is accepted in. Its name as a JSON string is always
// accepted, and so is the one-member object {"name": null}.
struct EnumForms {
  bool index = false;  // also a non-negative integer, the name's position in the list
};

// Reads an enumeration whose names are `names`, in order; returns the position of the
// name read. An unknown name fails with "unknown variant `x`, expected one of ...".
JsonResult<std::size_t> read_enum(const Json& value, const std::string& path,
                                  std::span<const std::string_view> names, EnumForms forms = {});

// read_enum for an enum class whose enumerators are in the order of `names`.
template <typename Enum>
JsonResult<Enum> read_enum_as(const Json& value, const std::string& path,
                              std::span<const std::string_view> names, EnumForms forms = {}) {
  TW_ASSIGN_OR_RETURN(std::size_t position, read_enum(value, path, names, forms));
  return static_cast<Enum>(position);
}

// The name of an enumerator, for an enum class whose enumerators are in the order of `names`.
template <typename Enum>
std::string_view enum_name(Enum value, std::span<const std::string_view> names) {
  return names[static_cast<std::size_t>(value)];
}

// How a record is laid out.
struct RecordShape {
  std::span<const std::string_view> fields;  // the known keys, in declaration order
  UnknownKeys unknown = UnknownKeys::Reject;
  // Also accept a JSON array holding the field values by position. Missing trailing
  // values count as absent members; more values than fields fail the read.
  bool by_position = false;
};

class RecordReader {
 public:
  // Fails unless `value` is an object (or, when the shape allows it, an array of at most
  // as many values as there are fields); in strict mode also on the first unknown key.
  // The reader refers to `value`, which must outlive it.
  static JsonResult<RecordReader> open(const Json& value, std::string path, RecordShape shape);
  static JsonResult<RecordReader> open(const Json&& value, std::string path,
                                       RecordShape shape) = delete;

  // The member's value, or nullptr when the record does not have it.
  const Json* find(std::string_view key) const;
  // The JSON path of the member.
  std::string path_of(std::string_view key) const;
  // The unknown members, in byte order (empty unless the shape keeps them).
  const KeptKeys& kept() const { return kept_; }

  // A member that must be present, read by `read(value, path)`.
  template <typename Reader>
  auto required(std::string_view key, Reader read) const -> decltype(read(Json(), std::string())) {
    const Json* member = find(key);
    if (member == nullptr) {
      return unexpected(JsonError{"missing field `" + std::string(key) + "`", path_});
    }
    return read(*member, path_of(key));
  }

  // A member that may be absent: absent gives `fallback`.
  template <typename Reader, typename T>
  auto or_default(std::string_view key, Reader read, T fallback) const
      -> decltype(read(Json(), std::string())) {
    const Json* member = find(key);
    if (member == nullptr) return fallback;
    return read(*member, path_of(key));
  }

  // A member that may be absent or null: both give none.
  template <typename Reader>
  auto optional(std::string_view key, Reader read) const
      -> JsonResult<std::optional<typename decltype(read(Json(), std::string()))::value_type>> {
    using T = typename decltype(read(Json(), std::string()))::value_type;
    const Json* member = find(key);
    if (member == nullptr || member->is_null()) return std::optional<T>();
    auto result = read(*member, path_of(key));
    if (!result) return unexpected(std::move(result).error());
    return std::optional<T>(std::move(result).value());
  }

 private:
  RecordReader(const Json& value, std::string path, RecordShape shape)
      : value_(&value), path_(std::move(path)), shape_(shape) {}

  const Json* value_;
  std::string path_;
  RecordShape shape_;
  KeptKeys kept_;
};

}  // namespace tarnwick::support
