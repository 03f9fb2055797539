/*
 * Reads an AxValue as one wanted type, returning a copy, or nothing when the variant holds another
 * type.
 */
#include "platform/accessibility.hpp"

namespace tarnwick::platform {

std::optional<AxElement> AxValue::as_element() const {
  if (const auto* element = std::get_if<AxElement>(&value)) return *element;
  return std::nullopt;
}

std::optional<std::string> AxValue::as_string() const {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

}  // namespace tarnwick::platform
