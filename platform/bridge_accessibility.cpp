/*
 * Serves the program's accessibility interface from the bridge wrappers. An element leaves through
 * held, which puts its wrapper behind a shared owner; when a caller passes it back, wrapper_of
 * recovers the wrapper and the call goes on to it. Values that are read pass through converted,
 * which can hand out further elements the same way. An element without an owner is answered with
 * false or an illegal-argument error before the bridge is reached.
 */
#include "platform/bridge_accessibility.hpp"

#include <cstdint>
#include <memory>

#include "platform/axuielement/ax_ui_element.hpp"
#include "platform/axuielement/process_trust.hpp"

namespace tarnwick::platform {
namespace {

using axuielement::AXUIElement;

AxElement held(AXUIElement element) {
  auto owner = std::make_shared<const AXUIElement>(std::move(element));
  // Read before the owner is moved into the result below. Later calls find the wrapper through the
  // owner, not through this number.
  const auto handle = reinterpret_cast<std::uintptr_t>(owner->get());
  return AxElement{handle, std::move(owner)};
}

// The wrapper behind an element this class handed out; none for a foreign handle.
const AXUIElement* wrapper_of(const AxElement& element) {
  // The cast relies on the owner having been made by held. An empty owner gives null, which
  // callers must check.
  return static_cast<const AXUIElement*>(element.owner.get());
}

AxError foreign_element(std::string_view name) {
  return AxError::from_status(AX_ERROR_ILLEGAL_ARGUMENT, std::string(name));
}

// The wrapper's value as the interface's: text, an element, a list, or something else.
AxValue converted(const axuielement::AXValue& value) {
  // The first reading that fits decides; a number, for example, fits none and ends as Other.
  if (auto element = value.as_element()) return AxValue{held(std::move(*element))};
  if (auto items = value.as_array()) {
    std::vector<AxValue> list;
    list.reserve(items->size());
    // Nested lists convert by recursion, and an item that no reading fits still takes its place as
    // Other.
    for (const auto& item : *items) list.push_back(converted(item));
    return AxValue{std::move(list)};
  }
  if (auto text = value.as_string()) return AxValue{std::move(*text)};
  return AxValue{AxValue::Other{}};
}

}  // namespace

bool BridgeAccessibility::is_process_trusted() const { return process_trust::is_process_trusted(); }

bool BridgeAccessibility::is_process_trusted_with_prompt() {
  return process_trust::is_process_trusted_with_prompt();
}

std::optional<AxElement> BridgeAccessibility::application_element(std::int32_t pid) {
  auto element = AXUIElement::from_pid(pid);
  if (!element) return std::nullopt;
  return held(std::move(*element));
}

bool BridgeAccessibility::set_timeout(AxElement element, std::chrono::nanoseconds timeout) {
  const AXUIElement* wrapper = wrapper_of(element);
  if (wrapper == nullptr) return false;
  // The wrapper takes seconds as a float: 250 ms becomes 0.25.
  const auto seconds = std::chrono::duration<float>(timeout).count();
  return wrapper->set_timeout(seconds).has_value();
}

support::Result<std::optional<AxValue>, AxError> BridgeAccessibility::attribute(
    AxElement element, std::string_view name) {
  const AXUIElement* wrapper = wrapper_of(element);
  if (wrapper == nullptr) return support::unexpected(foreign_element(name));
  TW_ASSIGN_OR_RETURN(auto value, wrapper->attribute(name));
  // No value stays a success with an empty optional, distinct from the error returned above.
  if (!value) return std::optional<AxValue>();
  return std::optional<AxValue>(converted(*value));
}

std::optional<AxError> BridgeAccessibility::perform_action(AxElement element,
                                                           std::string_view action) {
  const AXUIElement* wrapper = wrapper_of(element);
  if (wrapper == nullptr) return foreign_element(action);
  auto done = wrapper->perform_action(action);
  // The result turns round here: an error means the action failed, and nothing means it worked.
  if (!done) return std::move(done).error();
  return std::nullopt;
}

}  // namespace tarnwick::platform
