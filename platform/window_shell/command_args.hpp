#pragma once
// The window shell's argument reader: a command's arguments are one JSON object read by
// camelCase key. A missing or null key where a value is required, or a value of the
// wrong JSON type, fails with the shell's argument error, which names the key and the
// command; an optional key accepts absence and null alike (both are none).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_read.hpp"
#include "support/result.hpp"

namespace tarnwick::platform::window_shell {

// How a value of type T is read from an argument.
template <typename T>
struct ArgumentReader;

template <>
struct ArgumentReader<bool> {
  static support::JsonResult<bool> read(const support::Json& v, const std::string& path) {
    return support::read_bool(v, path);
  }
};
template <>
struct ArgumentReader<std::string> {
  static support::JsonResult<std::string> read(const support::Json& v, const std::string& path) {
    return support::read_string(v, path);
  }
};
template <>
struct ArgumentReader<std::uint64_t> {
  static support::JsonResult<std::uint64_t> read(const support::Json& v, const std::string& path) {
    return support::read_u64(v, path);
  }
};
template <>
struct ArgumentReader<std::int64_t> {
  static support::JsonResult<std::int64_t> read(const support::Json& v, const std::string& path) {
    return support::read_i64(v, path);
  }
};
template <>
struct ArgumentReader<std::uint32_t> {
  static support::JsonResult<std::uint32_t> read(const support::Json& v, const std::string& path) {
    return support::read_unsigned<std::uint32_t>(v, path);
  }
};
template <>
struct ArgumentReader<std::uint16_t> {
  static support::JsonResult<std::uint16_t> read(const support::Json& v, const std::string& path) {
    return support::read_unsigned<std::uint16_t>(v, path);
  }
};
template <>
struct ArgumentReader<std::uint8_t> {
  static support::JsonResult<std::uint8_t> read(const support::Json& v, const std::string& path) {
    return support::read_unsigned<std::uint8_t>(v, path);
  }
};
template <>
struct ArgumentReader<double> {
  static support::JsonResult<double> read(const support::Json& v, const std::string& path);
};
template <>
struct ArgumentReader<std::vector<std::string>> {
  static support::JsonResult<std::vector<std::string>> read(const support::Json& v,
                                                            const std::string& path) {
    return support::read_string_list(v, path);
  }
};
// Any JSON value, as it came (a body that reads a record itself).
template <>
struct ArgumentReader<support::Json> {
  static support::JsonResult<support::Json> read(const support::Json& v, const std::string&) {
    return v;
  }
};

class CommandArgs {
 public:
  // `args` must outlive the reader.
  CommandArgs(std::string_view command, const support::Json& args)
      : command_(command), args_(&args) {}
  CommandArgs(std::string_view, const support::Json&&) = delete;

  std::string_view command() const { return command_; }

  template <typename T>
  support::Result<T, std::string> required(std::string_view key) const {
    return required_with(key, &ArgumentReader<T>::read);
  }

  template <typename T>
  support::Result<std::optional<T>, std::string> optional(std::string_view key) const {
    return optional_with(key, &ArgumentReader<T>::read);
  }

  // With a record reader `read(value, path)` returning a JsonResult.
  template <typename Reader>
  auto required_with(std::string_view key, Reader read) const
      -> support::Result<typename decltype(read(support::Json(), std::string()))::value_type,
                         std::string> {
    const support::Json* value = find(key);
    if (value == nullptr) return support::unexpected(missing(key));
    auto result = read(*value, path_of(key));
    if (!result) return support::unexpected(invalid(key, result.error()));
    return std::move(result).value();
  }

  template <typename Reader>
  auto optional_with(std::string_view key, Reader read) const -> support::Result<
      std::optional<typename decltype(read(support::Json(), std::string()))::value_type>,
      std::string> {
    using T = typename decltype(read(support::Json(), std::string()))::value_type;
    const support::Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<T>();
    auto result = read(*value, path_of(key));
    if (!result) return support::unexpected(invalid(key, result.error()));
    return std::optional<T>(std::move(result).value());
  }

 private:
  const support::Json* find(std::string_view key) const;
  std::string path_of(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::string invalid(std::string_view key, const support::JsonError& error) const;

  std::string command_;
  const support::Json* args_;
};

}  // namespace tarnwick::platform::window_shell
