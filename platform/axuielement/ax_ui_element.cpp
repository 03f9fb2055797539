/*
 * Reads, time-limits and acts on one interface element through the bridge's C calls, and turns
 * each failing status into an AXError. Attribute and action names pass through c_name first, so a
 * refused name never reaches the bridge. What a read hands back goes to attribute_answer, a free
 * function that needs no element and can be given a status directly.
 */
#include "platform/axuielement/ax_ui_element.hpp"

#include <string>

namespace tarnwick::platform::axuielement {
namespace {

// The name as the bridge takes it: NUL-terminated, so a NUL inside is refused.
support::Result<std::string, AXError> c_name(std::string_view name) {
  const auto nul = name.find('\0');
  if (nul != std::string_view::npos) {
    return support::unexpected(AXError::from_status(
        AX_ERROR_ILLEGAL_ARGUMENT,
        "CString: nul byte found in provided data at position: " + std::to_string(nul)));
  }
  return std::string(name);
}

}  // namespace

AXUIElement::~AXUIElement() { ax_ui_element_release(element_); }

AXUIElement& AXUIElement::operator=(AXUIElement&& other) noexcept {
  if (this != &other) {
    // The old reference goes before the new one is taken, and the other side is left null so that
    // its destructor does not release the same element again. Without the self check, the element
    // would release its own reference and then store it again.
    ax_ui_element_release(element_);
    element_ = std::exchange(other.element_, nullptr);
  }
  return *this;
}

std::optional<AXUIElement> AXUIElement::from_pid(std::int32_t pid) {
  ax_element_ref element = ax_ui_element_create_application(pid);
  if (element == nullptr) return std::nullopt;
  return AXUIElement(element);
}

support::Result<void, AXError> AXUIElement::set_timeout(float seconds) const {
  const std::int32_t status = ax_ui_element_set_messaging_timeout(element_, seconds);
  if (status != AX_SUCCESS) return support::unexpected(AXError::from_status(status, "set_timeout"));
  return {};
}

support::Result<std::optional<AXValue>, AXError> AXUIElement::attribute(
    std::string_view name) const {
  TW_ASSIGN_OR_RETURN(std::string text, c_name(name));
  ax_value_ref value = nullptr;
  const std::int32_t status = ax_attribute_copy_value(element_, text.c_str(), &value);
  return attribute_answer(status, value, text);
}

support::Result<std::optional<AXValue>, AXError> attribute_answer(std::int32_t status,
                                                                  ax_value_ref value,
                                                                  std::string_view name) {
  // Owned before the status is looked at, so the early returns below release the value too.
  AXValue owned(value);
  // The element has the attribute but nothing in it: no value, not a failure.
  if (status == AX_ERROR_NO_VALUE) return std::optional<AXValue>();
  if (status != AX_SUCCESS) {
    return support::unexpected(AXError::from_status(status, std::string(name)));
  }
  // Success with nothing handed out counts as no value, so a caller never gets an AXValue wrapped
  // around null.
  if (value == nullptr) return std::optional<AXValue>();
  return std::optional<AXValue>(std::move(owned));
}

support::Result<void, AXError> AXUIElement::perform_action(std::string_view name) const {
  TW_ASSIGN_OR_RETURN(std::string text, c_name(name));
  const std::int32_t status = ax_action_perform(element_, text.c_str());
  if (status != AX_SUCCESS) return support::unexpected(AXError::from_status(status, text));
  return {};
}

}  // namespace tarnwick::platform::axuielement
