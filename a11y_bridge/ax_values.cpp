// Values, strings, arrays, dictionaries and data: all real, over the bridge's objects.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "a11y_bridge/ax_object.hpp"

using namespace tarnwick::a11y;

namespace {

// The type ids the bridge answers: distinct, stable numbers per kind of object.
constexpr ax_type_id kValueTypeId = 0x7a11;

// The boxed kinds share one object layout with a slot each for a rect, a range and an error code.
// A caller fills the slot that the matching getter reads and passes zeros for the rest, so the
// point (3, 4) is stored as the rect {{3, 4}, {0, 0}}.
ax_object* new_boxed(BoxedType boxed, const ax_rect& rect, const ax_range& range,
                     std::int32_t error) {
  auto* object = new BoxedObject(boxed);
  object->rect = rect;
  object->range = range;
  object->error = error;
  return object;
}

// Both the object type and the boxed kind must match. A size getter called on a boxed point
// therefore gets null, where a check of the object type alone would hand it the unused zero size
// of the point's rect.
const BoxedObject* boxed_of(const ax_object* value, BoxedType boxed) {
  const auto* object = as<BoxedObject>(value, Type::Boxed);
  return object != nullptr && object->boxed == boxed ? object : nullptr;
}

// The cast holds for these three types because they are all built as NumberObject. A new numeric
// type has to be added here before the getters can see it.
const NumberObject* number_of(const ax_object* value) {
  if (value == nullptr) return nullptr;
  switch (value->type) {
    case Type::Boolean:
    case Type::Integer:
    case Type::Float:
      return static_cast<const NumberObject*>(value);
    default:
      return nullptr;
  }
}

// The dictionary's string keys in ascending order, each with its position in the
// dictionary.
std::vector<std::pair<std::string_view, std::size_t>> sorted_string_keys(
    const CollectionObject& dictionary) {
  // The views point into the text of the dictionary's own key objects, so the result must not be
  // kept past the dictionary or a change to its keys.
  std::vector<std::pair<std::string_view, std::size_t>> keys;
  for (std::size_t i = 0; i < dictionary.keys.size(); ++i) {
    // Keys that are not strings are left out, so the list can be shorter than the dictionary. The
    // position i is kept because sorting loses the original order.
    if (const auto* text = as<TextObject>(dictionary.keys[i], Type::String)) {
      keys.emplace_back(text->text, i);
    }
  }
  // Pairs compare by text first and by position second. The text compares byte by byte, so "B"
  // comes before "a". Stored keys "role", "id" give ("id", 1), ("role", 0).
  std::sort(keys.begin(), keys.end());
  return keys;
}

const CollectionObject* dictionary_of(const ax_object* value) {
  return as<CollectionObject>(value, Type::Dictionary);
}

}  // namespace

extern "C" {

ax_string_ref ax_error_copy_description(int32_t status) {
  // This text stands when no case matches, so an unrecognized status still gets a description.
  const char* name = "unknown ax error";
  switch (status) {
    case AX_SUCCESS:
      name = "success";
      break;
    case AX_ERROR_FAILURE:
      name = "failure";
      break;
    case AX_ERROR_ILLEGAL_ARGUMENT:
      name = "illegal argument";
      break;
    case AX_ERROR_INVALID_UI_ELEMENT:
      name = "invalid UI element";
      break;
    case AX_ERROR_INVALID_UI_ELEMENT_OBSERVER:
      name = "invalid UI element observer";
      break;
    case AX_ERROR_CANNOT_COMPLETE:
      name = "cannot complete";
      break;
    case AX_ERROR_ATTRIBUTE_UNSUPPORTED:
      name = "attribute unsupported";
      break;
    case AX_ERROR_ACTION_UNSUPPORTED:
      name = "action unsupported";
      break;
    case AX_ERROR_NOTIFICATION_UNSUPPORTED:
      name = "notification unsupported";
      break;
    case AX_ERROR_NOT_IMPLEMENTED:
      name = "not implemented";
      break;
    case AX_ERROR_NOTIFICATION_ALREADY_REGISTERED:
      name = "notification already registered";
      break;
    case AX_ERROR_NOTIFICATION_NOT_REGISTERED:
      name = "notification not registered";
      break;
    case AX_ERROR_API_DISABLED:
      name = "api disabled";
      break;
    case AX_ERROR_NO_VALUE:
      name = "no value";
      break;
    case AX_ERROR_PARAMETERIZED_ATTRIBUTE_UNSUPPORTED:
      name = "parameterized attribute unsupported";
      break;
    case AX_ERROR_NOT_ENOUGH_PRECISION:
      name = "not enough precision";
      break;
    default:
      break;
  }
  return make_string(name);
}

// Strings and values go through the same retain and release, since a string reference and a value
// reference can name the same object. Each reference taken here has to be given back once.
ax_string_ref ax_string_retain(ax_string_ref string) { return retain(string); }
void ax_string_release(ax_string_ref string) { release(string); }

// The length is in UTF-8 bytes without the terminating NUL, so "é" counts as 2 and a buffer for
// the copy needs one byte more than this. Zero means either an empty string or an object that is
// not a plain string.
intptr_t ax_string_len(ax_string_ref string) {
  const auto* text = as<TextObject>(string, Type::String);
  return text == nullptr ? 0 : static_cast<intptr_t>(text->text.size());
}

bool ax_string_copy_utf8(ax_string_ref string, char* buffer, intptr_t capacity) {
  const auto* text = as<TextObject>(string, Type::String);
  // Capacities of zero or less are refused before the cast below, because a negative one would
  // turn into a huge unsigned number and pass the size check. For "abc" a capacity of 4 is enough,
  // while 3 returns false and leaves the buffer untouched.
  if (text == nullptr || buffer == nullptr || capacity <= 0) return false;
  // The text and its terminating NUL must both fit.
  if (static_cast<std::size_t>(capacity) < text->text.size() + 1) return false;
  std::memcpy(buffer, text->text.data(), text->text.size());
  buffer[text->text.size()] = '\0';
  return true;
}

// One id covers all values whatever they hold; ax_value_kind tells them apart.
ax_type_id ax_value_get_type_id(void) { return kValueTypeId; }
ax_value_ref ax_value_retain(ax_value_ref value) { return retain(value); }
void ax_value_release(ax_value_ref value) { release(value); }

// A null pointer and a Null object are reported as the same kind. Neither switch has a default
// label, so a compiler that warns about unhandled enumerators can point out a new one that lacks a
// case.
uint32_t ax_value_kind(ax_value_ref value) {
  if (value == nullptr) return AX_KIND_NULL;
  switch (value->type) {
    case Type::Null:
      return AX_KIND_NULL;
    case Type::Boxed:
      switch (static_cast<const BoxedObject*>(value)->boxed) {
        case BoxedType::Point:
          return AX_KIND_POINT;
        case BoxedType::Size:
          return AX_KIND_SIZE;
        case BoxedType::Rect:
          return AX_KIND_RECT;
        case BoxedType::Range:
          return AX_KIND_RANGE;
        case BoxedType::Error:
          return AX_KIND_ERROR;
        case BoxedType::Illegal:
          return AX_KIND_UNKNOWN;
      }
      // Reached when the boxed kind holds a number outside its enumerators; without this return
      // control would fall through into the Element case.
      return AX_KIND_UNKNOWN;
    case Type::Element:
      return AX_KIND_ELEMENT;
    case Type::TextMarker:
      return AX_KIND_TEXT_MARKER;
    case Type::TextMarkerRange:
      return AX_KIND_TEXT_MARKER_RANGE;
    case Type::Array:
      return AX_KIND_ARRAY;
    case Type::Dictionary:
      return AX_KIND_DICTIONARY;
    case Type::Data:
      return AX_KIND_DATA;
    case Type::AttributedString:
      return AX_KIND_ATTRIBUTED_STRING;
    case Type::Url:
      return AX_KIND_URL;
    case Type::String:
      return AX_KIND_STRING;
    case Type::Boolean:
      return AX_KIND_BOOL;
    case Type::Float:
      return AX_KIND_F64;
    case Type::Integer:
      return AX_KIND_I64;
    // Observers share the object base class but have no value kind of their own.
    case Type::Observer:
    case Type::ObserverBox:
      return AX_KIND_UNKNOWN;
  }
  return AX_KIND_UNKNOWN;
}

// The caller owns one reference to the result in both successful cases. Kinds without text give
// null; numbers are not formatted.
ax_string_ref ax_value_copy_string(ax_value_ref value) {
  if (value == nullptr) return nullptr;
  switch (value->type) {
    case Type::String:
      // A plain string is shared, not copied: the same object comes back with one more reference.
      return retain(value);
    case Type::AttributedString:
    case Type::Url:
      // Attributed strings and URLs need a new plain string holding their text, because
      // ax_string_len and ax_string_copy_utf8 accept Type::String alone and would treat the
      // original object as having no text.
      return make_string(static_cast<const TextObject*>(value)->text);
    default:
      return nullptr;
  }
}

// Only a Boolean is accepted, so the integer 1 does not read as true. As in the other getters,
// false means that nothing was written to out.
bool ax_value_get_bool(ax_value_ref value, bool* out) {
  const auto* number = as<NumberObject>(value, Type::Boolean);
  if (number == nullptr || out == nullptr) return false;
  *out = number->integer != 0;
  return true;
}

// There is no conversion: a Float is not truncated and a Boolean is not read as 0 or 1.
bool ax_value_get_i64(ax_value_ref value, int64_t* out) {
  const auto* number = as<NumberObject>(value, Type::Integer);
  if (number == nullptr || out == nullptr) return false;
  *out = number->integer;
  return true;
}

// An Integer is accepted too, through the double that ax_value_create_i64 stored beside it. Above
// 2^53 that double can be rounded: 9007199254740993 reads back as 9007199254740992. A Boolean is
// refused although its double is filled as well.
bool ax_value_get_f64(ax_value_ref value, double* out) {
  const NumberObject* number = number_of(value);
  if (number == nullptr || number->type == Type::Boolean || out == nullptr) return false;
  *out = number->real;
  return true;
}

// A point lives in the origin half of the shared rect and a size in the other half, which is why
// each getter insists on its own boxed kind.
bool ax_value_get_point(ax_value_ref value, ax_point* out) {
  const auto* boxed = boxed_of(value, BoxedType::Point);
  if (boxed == nullptr || out == nullptr) return false;
  *out = boxed->rect.origin;
  return true;
}

bool ax_value_get_size(ax_value_ref value, ax_size* out) {
  const auto* boxed = boxed_of(value, BoxedType::Size);
  if (boxed == nullptr || out == nullptr) return false;
  *out = boxed->rect.size;
  return true;
}

bool ax_value_get_rect(ax_value_ref value, ax_rect* out) {
  const auto* boxed = boxed_of(value, BoxedType::Rect);
  if (boxed == nullptr || out == nullptr) return false;
  *out = boxed->rect;
  return true;
}

bool ax_value_get_range(ax_value_ref value, ax_range* out) {
  const auto* boxed = boxed_of(value, BoxedType::Range);
  if (boxed == nullptr || out == nullptr) return false;
  *out = boxed->range;
  return true;
}

bool ax_value_get_error_code(ax_value_ref value, int32_t* out) {
  const auto* boxed = boxed_of(value, BoxedType::Error);
  if (boxed == nullptr || out == nullptr) return false;
  *out = boxed->error;
  return true;
}

// The element is the value object itself, so success returns the same pointer with one more
// reference and any other kind gives null.
ax_element_ref ax_value_copy_element(ax_value_ref value) {
  return value != nullptr && value->type == Type::Element ? retain(value) : nullptr;
}

intptr_t ax_value_array_len(ax_value_ref value) {
  const auto* array = as<CollectionObject>(value, Type::Array);
  return array == nullptr ? 0 : static_cast<intptr_t>(array->items.size());
}

// The item comes back with a reference of its own, so it stays valid after the array is released
// and the caller must release it. Null means a wrong kind or an index outside 0 to length - 1,
// since ax_value_create_array stores no null pointers.
ax_value_ref ax_value_array_get(ax_value_ref value, intptr_t index) {
  const auto* array = as<CollectionObject>(value, Type::Array);
  if (array == nullptr || index < 0 || static_cast<std::size_t>(index) >= array->items.size()) {
    return nullptr;
  }
  return retain(array->items[static_cast<std::size_t>(index)]);
}

// String keys alone are counted, so the length matches the indexes that the key and value lookups
// accept. The keys are sorted again on each call, and the two lookups do the same, so walking a
// large dictionary by index repeats that work at every step.
intptr_t ax_value_dictionary_len(ax_value_ref value) {
  const CollectionObject* dictionary = dictionary_of(value);
  return dictionary == nullptr ? 0 : static_cast<intptr_t>(sorted_string_keys(*dictionary).size());
}

ax_string_ref ax_value_dictionary_key_at(ax_value_ref value, intptr_t index) {
  const CollectionObject* dictionary = dictionary_of(value);
  if (dictionary == nullptr || index < 0) return nullptr;
  const auto keys = sorted_string_keys(*dictionary);
  if (static_cast<std::size_t>(index) >= keys.size()) return nullptr;
  // The index counts in sorted order and second leads back to the stored position. With stored
  // keys "role", "id", index 0 finds position 1 and returns "id".
  return retain(dictionary->keys[keys[static_cast<std::size_t>(index)].second]);
}

// Uses the same sorted order as ax_value_dictionary_key_at, so equal indexes name one entry as
// long as the dictionary does not change between the calls. It relies on items being parallel to
// keys.
ax_value_ref ax_value_dictionary_value_at(ax_value_ref value, intptr_t index) {
  const CollectionObject* dictionary = dictionary_of(value);
  if (dictionary == nullptr || index < 0) return nullptr;
  const auto keys = sorted_string_keys(*dictionary);
  if (static_cast<std::size_t>(index) >= keys.size()) return nullptr;
  return retain(dictionary->items[keys[static_cast<std::size_t>(index)].second]);
}

intptr_t ax_value_data_len(ax_value_ref value) {
  const auto* data = as<BytesObject>(value, Type::Data);
  return data == nullptr ? 0 : static_cast<intptr_t>(data->bytes.size());
}

// Data has no terminator, so a capacity equal to the length is enough, and 0 will do for empty
// data. The buffer must be non-null even then.
bool ax_value_copy_data_bytes(ax_value_ref value, uint8_t* buffer, intptr_t capacity) {
  const auto* data = as<BytesObject>(value, Type::Data);
  if (data == nullptr || buffer == nullptr || capacity < 0 ||
      static_cast<std::size_t>(capacity) < data->bytes.size()) {
    return false;
  }
  std::copy(data->bytes.begin(), data->bytes.end(), buffer);
  return true;
}

// Gives null an object of its own, which arrays and dictionaries also store in place of a null
// pointer.
ax_value_ref ax_value_create_null(void) { return new ax_object(Type::Null); }

ax_value_ref ax_value_create_string(const char* text) {
  if (text == nullptr) return nullptr;
  // The text ends at its first NUL, so a string made here cannot contain one.
  const std::size_t length = std::strlen(text);
  // A text that is not UTF-8 makes no string.
  if (!valid_utf8(text, length)) return nullptr;
  return make_string(std::string(text, length));
}

// Both number fields are filled, though ax_value_get_bool reads the integer one.
ax_value_ref ax_value_create_bool(bool value) {
  return new NumberObject(Type::Boolean, value ? 1 : 0, value ? 1 : 0);
}

// The double copy is made here so that ax_value_get_f64 can serve integers without converting.
ax_value_ref ax_value_create_i64(int64_t value) {
  return new NumberObject(Type::Integer, value, static_cast<double>(value));
}

// The integer field is only a filler: ax_value_get_i64 refuses a Float, so this 0 is not returned
// as its value.
ax_value_ref ax_value_create_f64(double value) {
  return new NumberObject(Type::Float, static_cast<std::int64_t>(0), value);
}

ax_value_ref ax_value_create_point(double x, double y) {
  return new_boxed(BoxedType::Point, ax_rect{{x, y}, {0, 0}}, {}, 0);
}

ax_value_ref ax_value_create_size(double width, double height) {
  return new_boxed(BoxedType::Size, ax_rect{{0, 0}, {width, height}}, {}, 0);
}

ax_value_ref ax_value_create_rect(double x, double y, double width, double height) {
  return new_boxed(BoxedType::Rect, ax_rect{{x, y}, {width, height}}, {}, 0);
}

ax_value_ref ax_value_create_range(int64_t location, int64_t length) {
  return new_boxed(BoxedType::Range, {}, ax_range{location, length}, 0);
}

ax_value_ref ax_value_create_error_code(int32_t code) {
  return new_boxed(BoxedType::Error, {}, {}, code);
}

// The bytes are copied, so the caller may free or change its buffer afterwards. A null pointer is
// refused even with length 0, so empty data needs a non-null pointer.
ax_value_ref ax_value_create_data(const uint8_t* bytes, intptr_t length) {
  if (bytes == nullptr || length < 0) return nullptr;
  return new BytesObject(Type::Data, std::vector<std::uint8_t>(bytes, bytes + length));
}

// The array takes its own reference to each item and the caller keeps its own. A null items
// pointer is allowed only with a count of 0.
ax_value_ref ax_value_create_array(const ax_value_ref* items, intptr_t count) {
  if (count < 0 || (items == nullptr && count > 0)) return nullptr;
  auto* array = new CollectionObject(Type::Array);
  for (intptr_t i = 0; i < count; ++i) {
    // A null entry becomes a Null object, which keeps the later items at their indexes.
    array->items.push_back(items[i] != nullptr ? retain(items[i]) : new ax_object(Type::Null));
  }
  return array;
}

// Entries whose key is null or not UTF-8 are dropped with their values, so the result can hold
// fewer than count entries. Keys "a", "b", "a" with values 1, 2, 3 give a: 3, b: 2.
ax_value_ref ax_value_create_dictionary(const char* const* keys, const ax_value_ref* values,
                                        intptr_t count) {
  if (count < 0 || (count > 0 && (keys == nullptr || values == nullptr))) return nullptr;
  auto* dictionary = new CollectionObject(Type::Dictionary);
  for (intptr_t i = 0; i < count; ++i) {
    if (keys[i] == nullptr) continue;
    ax_object* key = ax_value_create_string(keys[i]);
    if (key == nullptr) continue;
    // The reference is taken after both key checks, so a skipped entry leaves none behind. It also
    // comes before the release of a replaced item, which keeps the object alive when the same
    // value is given twice.
    ax_object* item = values[i] != nullptr ? retain(values[i]) : new ax_object(Type::Null);
    // A key given twice keeps its last value.
    const auto& text = static_cast<const TextObject*>(key)->text;
    bool replaced = false;
    // A linear search over the keys stored so far. The cast is valid because each of them came
    // from ax_value_create_string.
    for (std::size_t k = 0; k < dictionary->keys.size() && !replaced; ++k) {
      if (static_cast<const TextObject*>(dictionary->keys[k])->text == text) {
        release(dictionary->items[k]);
        dictionary->items[k] = item;
        // The dictionary keeps its first key object, so the new duplicate is given back. The
        // variable text refers into that duplicate, and setting replaced ends the loop before text
        // is read again.
        release(key);
        replaced = true;
      }
    }
    // Keys and items are appended together so that one position serves both lists. The dictionary
    // takes over the references held by key and item.
    if (!replaced) {
      dictionary->keys.push_back(key);
      dictionary->items.push_back(item);
    }
  }
  return dictionary;
}

// An element already is a value, so this adds a reference to the same object instead of wrapping
// it. The two text marker functions below work the same way.
ax_value_ref ax_value_create_element(ax_element_ref element) {
  return element != nullptr && element->type == Type::Element ? retain(element) : nullptr;
}

ax_value_ref ax_value_create_text_marker(ax_text_marker_ref marker) {
  return marker != nullptr && marker->type == Type::TextMarker ? retain(marker) : nullptr;
}

ax_value_ref ax_value_create_text_marker_range(ax_text_marker_range_ref range) {
  return range != nullptr && range->type == Type::TextMarkerRange ? retain(range) : nullptr;
}

bool ax_value_verify_layout(void) { return true; }

}  // extern "C"
