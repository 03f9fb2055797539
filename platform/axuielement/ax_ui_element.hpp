#pragma once
// An element of some application's interface, owning one reference of the bridge's
// element: what the tmux focus reads and raises. On Linux no application can be
// reached: reads and actions fail with APIDisabled.
//
// Threading: an element may move between threads; each call blocks for as long as the
// application takes, bounded by the messaging time-out.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "a11y_bridge/ax_bridge.h"
#include "platform/axuielement/ax_error.hpp"
#include "platform/axuielement/ax_value.hpp"
#include "support/result.hpp"

namespace tarnwick::platform::axuielement {

class AXUIElement {
 public:
  // Takes over one reference; null is not an element.
  explicit AXUIElement(ax_element_ref owned) : element_(owned) {}
  ~AXUIElement();
  AXUIElement(AXUIElement&& other) noexcept : element_(std::exchange(other.element_, nullptr)) {}
  AXUIElement& operator=(AXUIElement&& other) noexcept;
  AXUIElement(const AXUIElement&) = delete;
  AXUIElement& operator=(const AXUIElement&) = delete;

  // The application with this process id; none when the bridge makes no element.
  static std::optional<AXUIElement> from_pid(std::int32_t pid);

  // Bounds every later call on this element; the error is named "set_timeout".
  support::Result<void, AXError> set_timeout(float seconds) const;
  // The attribute's value; none when the element has no value for it (kAXErrorNoValue
  // or nothing returned). A name holding a NUL byte is an illegal argument.
  support::Result<std::optional<AXValue>, AXError> attribute(std::string_view name) const;
  support::Result<void, AXError> perform_action(std::string_view name) const;

  ax_element_ref get() const { return element_; }

 private:
  ax_element_ref element_;
};

// How `attribute` reads the bridge's answer: the status, the value handed out (taken
// over) and the attribute's name.
support::Result<std::optional<AXValue>, AXError> attribute_answer(std::int32_t status,
                                                                  ax_value_ref value,
                                                                  std::string_view name);

}  // namespace tarnwick::platform::axuielement
