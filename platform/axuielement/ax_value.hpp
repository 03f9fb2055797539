#pragma once
// An attribute's value as the accessibility bridge hands it out, owning one reference,
// with the three readings the program makes of it.
//
// Threading: a value may move between threads; the readings may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "a11y_bridge/ax_bridge.h"

namespace tarnwick::platform::axuielement {

class AXUIElement;

class AXValue {
 public:
  // Takes over one reference (the bridge's +1); null is not a value.
  explicit AXValue(ax_value_ref owned) : value_(owned) {}
  ~AXValue();
  AXValue(AXValue&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  AXValue& operator=(AXValue&& other) noexcept;
  AXValue(const AXValue&) = delete;
  AXValue& operator=(const AXValue&) = delete;

  // The bridge's kind number (AX_KIND_*).
  std::uint32_t kind() const { return ax_value_kind(value_); }
  // The element, when the value is one (a new reference).
  std::optional<AXUIElement> as_element() const;
  // The items in order, when the value is an array; null items are skipped.
  std::optional<std::vector<AXValue>> as_array() const;
  // The text of a string, attributed string or URL, when it is valid UTF-8.
  std::optional<std::string> as_string() const;

 private:
  ax_value_ref value_;
};

}  // namespace tarnwick::platform::axuielement
