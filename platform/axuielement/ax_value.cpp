/*
 * Releases a bridge value's reference and reads the value as an element, a list or text, where a
 * reading that does not fit gives none.
 */
#include "platform/axuielement/ax_value.hpp"

#include "platform/axuielement/ax_ui_element.hpp"
#include "support/text.hpp"

namespace tarnwick::platform::axuielement {

AXValue::~AXValue() { ax_value_release(value_); }

AXValue& AXValue::operator=(AXValue&& other) noexcept {
  if (this != &other) {
    ax_value_release(value_);
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

std::optional<AXUIElement> AXValue::as_element() const {
  if (ax_value_kind(value_) != AX_KIND_ELEMENT) return std::nullopt;
  // The value keeps its reference and the element gets another, since each destructor releases
  // one.
  return AXUIElement(ax_value_retain(value_));
}

std::optional<std::vector<AXValue>> AXValue::as_array() const {
  if (ax_value_kind(value_) != AX_KIND_ARRAY) return std::nullopt;
  std::vector<AXValue> items;
  const intptr_t count = ax_value_array_len(value_);
  for (intptr_t i = 0; i < count; ++i) {
    if (ax_value_ref item = ax_value_array_get(value_, i)) items.emplace_back(item);
  }
  return items;
}

std::optional<std::string> AXValue::as_string() const {
  ax_string_ref string = ax_value_copy_string(value_);
  if (string == nullptr) return std::nullopt;
  // One byte beyond the reported length leaves room for the closing NUL.
  std::string buffer(static_cast<std::size_t>(ax_string_len(string)) + 1, '\0');
  const bool copied =
      ax_string_copy_utf8(string, buffer.data(), static_cast<intptr_t>(buffer.size()));
  // Released before the outcome is checked, so a failed copy does not leak the string.
  ax_string_release(string);
  if (!copied) return std::nullopt;
  // Drops the closing NUL and whatever part of the buffer the copy left unused.
  buffer.resize(buffer.find('\0'));
  if (!support::is_valid_utf8(buffer)) return std::nullopt;
  return buffer;
}

}  // namespace tarnwick::platform::axuielement
