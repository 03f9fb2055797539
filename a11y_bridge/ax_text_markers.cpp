// Text markers (opaque byte strings an application hands out) and ranges of two markers.
#include <algorithm>

#include "a11y_bridge/ax_object.hpp"

using namespace tarnwick::a11y;

namespace {

constexpr ax_type_id kTextMarkerTypeId = 0x7a14;
constexpr ax_type_id kTextMarkerRangeTypeId = 0x7a15;

ax_object* new_marker(const uint8_t* bytes, intptr_t length) {
  // Null bytes are refused even with length 0, while a non-null pointer with length 0 makes an
  // empty marker. The bytes are copied, so the caller's buffer may go away afterwards.
  if (bytes == nullptr || length < 0) return nullptr;
  return new BytesObject(Type::TextMarker, std::vector<std::uint8_t>(bytes, bytes + length));
}

}  // namespace

extern "C" {

ax_type_id ax_text_marker_get_type_id(void) { return kTextMarkerTypeId; }
ax_type_id ax_text_marker_range_get_type_id(void) { return kTextMarkerRangeTypeId; }

ax_text_marker_ref ax_text_marker_create(const uint8_t* bytes, intptr_t length) {
  return new_marker(bytes, length);
}

ax_text_marker_ref ax_text_marker_retain(ax_text_marker_ref marker) { return retain(marker); }
void ax_text_marker_release(ax_text_marker_ref marker) { release(marker); }
ax_text_marker_range_ref ax_text_marker_range_retain(ax_text_marker_range_ref range) {
  return retain(range);
}
void ax_text_marker_range_release(ax_text_marker_range_ref range) { release(range); }

intptr_t ax_text_marker_len(ax_text_marker_ref marker) {
  const auto* object = as<BytesObject>(marker, Type::TextMarker);
  // An empty marker and a handle that is no marker both give 0.
  return object == nullptr ? 0 : static_cast<intptr_t>(object->bytes.size());
}

bool ax_text_marker_copy_bytes(ax_text_marker_ref marker, uint8_t* buffer, intptr_t capacity) {
  const auto* object = as<BytesObject>(marker, Type::TextMarker);
  // Negative capacities are refused before the cast, which would turn -1 into a huge size. For a
  // 5-byte marker, capacity 5 succeeds and 4 fails with the buffer untouched; there is no partial
  // copy.
  if (object == nullptr || buffer == nullptr || capacity < 0 ||
      static_cast<std::size_t>(capacity) < object->bytes.size()) {
    return false;
  }
  std::copy(object->bytes.begin(), object->bytes.end(), buffer);
  return true;
}

ax_text_marker_range_ref ax_text_marker_range_create(ax_text_marker_ref start,
                                                     ax_text_marker_ref end) {
  // Null fails this test too. The order of the two markers is not checked, as their bytes are
  // opaque here.
  if (as<BytesObject>(start, Type::TextMarker) == nullptr ||
      as<BytesObject>(end, Type::TextMarker) == nullptr) {
    return nullptr;
  }
  // The range takes its own references, so the caller still owns and must release both markers.
  return new RangeObject(start, end);
}

ax_text_marker_range_ref ax_text_marker_range_create_with_bytes(const uint8_t* start_bytes,
                                                                intptr_t start_length,
                                                                const uint8_t* end_bytes,
                                                                intptr_t end_length) {
  ax_object* start = new_marker(start_bytes, start_length);
  ax_object* end = new_marker(end_bytes, end_length);
  // If either marker could not be made, this returns null, and the releases below free the other
  // one. On success they leave the range as the only owner of both.
  ax_object* range = ax_text_marker_range_create(start, end);
  release(start);
  release(end);
  return range;
}

ax_text_marker_ref ax_text_marker_range_copy_start_marker(ax_text_marker_range_ref range) {
  const auto* object = as<RangeObject>(range, Type::TextMarkerRange);
  // The marker comes with a reference of its own, so it stays valid after the range is released.
  return object == nullptr ? nullptr : retain(object->start);
}

ax_text_marker_ref ax_text_marker_range_copy_end_marker(ax_text_marker_range_ref range) {
  const auto* object = as<RangeObject>(range, Type::TextMarkerRange);
  return object == nullptr ? nullptr : retain(object->end);
}

}  // extern "C"
