#pragma once
// Apple-event values, as the in-process Ghostty read builds and reads them: a descriptor
// is a string, a 32-bit integer, a type code, an enumerated code, a record of keyword
// fields, an object specifier (a record coerced to 'obj ') or null; an Apple event is
// addressed to a process id and carries keyword parameters. Plain values; no threading
// concerns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::platform {

// A four-character code packed big-endian into 32 bits ('core', 'ID  ').
using FourCharCode = std::uint32_t;

constexpr FourCharCode four_char_code(std::string_view code) {
  return code.size() != 4 ? 0
                          : (FourCharCode(static_cast<unsigned char>(code[0])) << 24) |
                                (FourCharCode(static_cast<unsigned char>(code[1])) << 16) |
                                (FourCharCode(static_cast<unsigned char>(code[2])) << 8) |
                                FourCharCode(static_cast<unsigned char>(code[3]));
}

std::string four_char_text(FourCharCode code);

struct AppleEventDescriptor {
  enum class Kind { Null, String, Int32, TypeCode, EnumCode, Record, ObjectSpecifier };
  using Fields = std::vector<std::pair<FourCharCode, AppleEventDescriptor>>;

  Kind kind = Kind::Null;
  std::string text;          // String
  std::int32_t integer = 0;  // Int32
  FourCharCode code = 0;     // TypeCode, EnumCode
  Fields fields;             // Record, ObjectSpecifier

  bool operator==(const AppleEventDescriptor&) const = default;

  static AppleEventDescriptor null() { return {}; }
  static AppleEventDescriptor string(std::string text);
  static AppleEventDescriptor int32(std::int32_t value);
  static AppleEventDescriptor type_code(FourCharCode code);
  static AppleEventDescriptor enum_code(FourCharCode code);
  static AppleEventDescriptor record();

  // Sets a field of a record (replacing one with the same keyword).
  void set_field(FourCharCode keyword, AppleEventDescriptor value);
  // The field with this keyword; null when absent or when this is not a record.
  const AppleEventDescriptor* field(FourCharCode keyword) const;
  // A record with exactly the fields 'want', 'form', 'seld' and 'from' becomes an object
  // specifier; anything else cannot be coerced.
  std::optional<AppleEventDescriptor> coerce_to_object_specifier() const;
  std::optional<std::int32_t> int32_value() const;
  std::optional<std::string> string_value() const;
};

struct AppleEvent {
  FourCharCode event_class = 0;
  FourCharCode event_id = 0;
  std::int32_t target_pid = 0;
  std::int16_t return_id = -1;      // automatic
  std::int32_t transaction_id = 0;  // any
  AppleEventDescriptor::Fields parameters;

  bool operator==(const AppleEvent&) const = default;

  void set_parameter(FourCharCode keyword, AppleEventDescriptor value);
  const AppleEventDescriptor* parameter(FourCharCode keyword) const;
};

}  // namespace tarnwick::platform
