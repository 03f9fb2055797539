/*
 * Builds and reads Apple-event values held as plain data. Factories set the kind and the one
 * member that belongs to it, and the typed readers check the kind before they return that member.
 * Records and events store their keyword fields in the same vector form, so both go through set_in
 * and find_in.
 */
#include "platform/apple_event_descriptor.hpp"

#include <algorithm>

namespace tarnwick::platform {
namespace {

// Replacing keeps the field's place and a new keyword goes to the end, so keywords stay unique.
// Order matters to equality, which compares the vectors element by element.
void set_in(AppleEventDescriptor::Fields& fields, FourCharCode keyword,
            AppleEventDescriptor value) {
  for (auto& [key, existing] : fields) {
    if (key == keyword) {
      existing = std::move(value);
      return;
    }
  }
  fields.emplace_back(keyword, std::move(value));
}

// The pointer leads into the vector, so a later set that appends may leave it dangling.
const AppleEventDescriptor* find_in(const AppleEventDescriptor::Fields& fields,
                                    FourCharCode keyword) {
  for (const auto& [key, value] : fields) {
    if (key == keyword) return &value;
  }
  return nullptr;
}

}  // namespace

// Undoes four_char_code by taking the highest byte first: 0x636F7265 gives 'c', 'o', 'r', 'e'. The
// casts keep only the low eight bits of each shifted value.
std::string four_char_text(FourCharCode code) {
  return {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
          static_cast<char>(code >> 8), static_cast<char>(code)};
}

AppleEventDescriptor AppleEventDescriptor::string(std::string text) {
  AppleEventDescriptor d;
  d.kind = Kind::String;
  d.text = std::move(text);
  return d;
}

AppleEventDescriptor AppleEventDescriptor::int32(std::int32_t value) {
  AppleEventDescriptor d;
  d.kind = Kind::Int32;
  d.integer = value;
  return d;
}

AppleEventDescriptor AppleEventDescriptor::type_code(FourCharCode code) {
  AppleEventDescriptor d;
  d.kind = Kind::TypeCode;
  d.code = code;
  return d;
}

AppleEventDescriptor AppleEventDescriptor::enum_code(FourCharCode code) {
  AppleEventDescriptor d;
  d.kind = Kind::EnumCode;
  d.code = code;
  return d;
}

AppleEventDescriptor AppleEventDescriptor::record() {
  AppleEventDescriptor d;
  d.kind = Kind::Record;
  return d;
}

// Meant for a record or object specifier, because field() answers null for other kinds whatever is
// stored.
void AppleEventDescriptor::set_field(FourCharCode keyword, AppleEventDescriptor value) {
  set_in(fields, keyword, std::move(value));
}

const AppleEventDescriptor* AppleEventDescriptor::field(FourCharCode keyword) const {
  if (kind != Kind::Record && kind != Kind::ObjectSpecifier) return nullptr;
  return find_in(fields, keyword);
}

std::optional<AppleEventDescriptor> AppleEventDescriptor::coerce_to_object_specifier() const {
  if (kind == Kind::ObjectSpecifier) return *this;
  // Exactly four fields, together with finding four different keywords below, rules out extra and
  // repeated ones.
  if (kind != Kind::Record || fields.size() != 4) return std::nullopt;
  for (const char* key : {"want", "form", "seld", "from"}) {
    if (field(four_char_code(key)) == nullptr) return std::nullopt;
  }
  // The copy keeps the fields and their order; only the kind changes, and this record stays a
  // record.
  AppleEventDescriptor specifier = *this;
  specifier.kind = Kind::ObjectSpecifier;
  return specifier;
}

std::optional<std::int32_t> AppleEventDescriptor::int32_value() const {
  if (kind != Kind::Int32) return std::nullopt;
  return integer;
}

std::optional<std::string> AppleEventDescriptor::string_value() const {
  if (kind != Kind::String) return std::nullopt;
  return text;
}

void AppleEvent::set_parameter(FourCharCode keyword, AppleEventDescriptor value) {
  set_in(parameters, keyword, std::move(value));
}

const AppleEventDescriptor* AppleEvent::parameter(FourCharCode keyword) const {
  return find_in(parameters, keyword);
}

}  // namespace tarnwick::platform
