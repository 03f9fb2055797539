#pragma once
// Property lists as application bundles carry them (Info.plist and friends): one call
// reads a document in any of its three forms (XML, binary "bplist00", and the old
// text form of braces and parentheses) into one value tree. Bundles are outside
// input: every form is read with bounded nesting, the XML form without any network or
// entity loading.
//
// Threading: pure functions on values; safe from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace tarnwick::platform {

struct PropertyListValue;

using PropertyListArray = std::vector<PropertyListValue>;
// Keys are unique; a document that repeats one keeps its last value.
using PropertyListDictionary = std::map<std::string, PropertyListValue, std::less<>>;

// Raw bytes of a <data> element or a <hex> item.
struct PropertyListData {
  std::string bytes;
  bool operator==(const PropertyListData&) const = default;
};

// A <date>: seconds since 2001-01-01 00:00:00 UTC, as the format stores it.
struct PropertyListDate {
  double seconds_since_2001 = 0;
  bool operator==(const PropertyListDate&) const = default;
};

struct PropertyListValue {
  std::variant<std::string, std::uint64_t, double, bool, PropertyListDate, PropertyListData,
               PropertyListArray, PropertyListDictionary>
      value;

  bool operator==(const PropertyListValue&) const = default;

  const PropertyListDictionary* dictionary() const {
    return std::get_if<PropertyListDictionary>(&value);
  }
  const std::string* string() const { return std::get_if<std::string>(&value); }
};

// The string stored under `key` in a dictionary; none when the key is missing or its
// value is not a string.
std::optional<std::string_view> dictionary_string(const PropertyListDictionary& dictionary,
                                                  std::string_view key);

// How deep arrays and dictionaries may nest before a document is refused.
inline constexpr int kMaxPropertyListDepth = 64;

// The document in `bytes`: binary when it starts with "bplist00", XML when its first
// non-blank text is "<?xml", "<!DOCTYPE" or "<plist", else the old text form (quoted
// and bare strings, { key = value; } dictionaries, ( a, b ) arrays, <hex> data, and
// // and /* */ comments). The failure is a one-line reason.
support::Result<PropertyListValue, std::string> read_property_list(std::string_view bytes);

}  // namespace tarnwick::platform
