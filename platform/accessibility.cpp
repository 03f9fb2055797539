#include "platform/accessibility.hpp"

#include <fmt/format.h>

namespace tarnwick::platform {
namespace {

// The status the system gives when the accessibility interface is switched off.
constexpr std::int32_t kApiDisabled = -25211;

}  // namespace

std::string AxError::display() const {
  if (cannot_complete()) return "the application did not answer (accessibility error -25204)";
  return fmt::format("accessibility error {}", status);
}

std::optional<AxElement> AxValue::as_element() const {
  if (const auto* element = std::get_if<AxElement>(&value)) return *element;
  return std::nullopt;
}

std::optional<std::string> AxValue::as_string() const {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

support::Result<std::optional<AxValue>, AxError> InertAccessibility::attribute(AxElement,
                                                                               std::string_view) {
  return support::unexpected(AxError{kApiDisabled});
}

std::optional<AxError> InertAccessibility::perform_action(AxElement, std::string_view) {
  return AxError{kApiDisabled};
}

}  // namespace tarnwick::platform
