#pragma once
// The accessibility interface the tmux focus act uses to raise one window of a terminal
// application, and the permission probes use to ask about trust: the process's trust
// (with or without the system's prompt), an application's element, attribute reads and
// actions, each bounded by a messaging time-out. The program's implementation is
// BridgeAccessibility (over the accessibility bridge; on Linux the process is not
// trusted and no element can be reached); tests use ScriptedAccessibility.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/axuielement/ax_error.hpp"
#include "support/result.hpp"

namespace tarnwick::platform {

// An element of some application's interface, as an opaque handle; `owner`, when set,
// keeps what the handle stands for alive as long as a copy of the element exists.
struct AxElement {
  std::uint64_t handle = 0;
  std::shared_ptr<const void> owner = nullptr;
  bool operator==(const AxElement&) const = default;
};

// A failed accessibility call: its kind, from the system's status, and the name of the
// attribute or action it concerns (display e.g. "attribute unsupported: AXWindows").
using AxError = axuielement::AXError;

// An attribute's value: text, an element, a list of values, or anything else.
struct AxValue {
  struct Other {
    bool operator==(const Other&) const = default;
  };
  std::variant<std::string, AxElement, std::vector<AxValue>, Other> value;

  const std::vector<AxValue>* as_array() const { return std::get_if<std::vector<AxValue>>(&value); }
  std::optional<AxElement> as_element() const;
  std::optional<std::string> as_string() const;
  bool operator==(const AxValue&) const = default;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  virtual bool is_process_trusted() const = 0;
  // The same, letting the system ask the user to grant trust when it is missing; may
  // block while the system shows its dialog.
  virtual bool is_process_trusted_with_prompt() = 0;
  // The element of the application with this process id; none when it cannot be made.
  virtual std::optional<AxElement> application_element(std::int32_t pid) = 0;
  // Bounds every later call on the element; false when the time-out could not be set.
  virtual bool set_timeout(AxElement element, std::chrono::nanoseconds timeout) = 0;
  // The attribute's value; none when the element has the attribute without a value.
  virtual support::Result<std::optional<AxValue>, AxError> attribute(AxElement element,
                                                                     std::string_view name) = 0;
  // None when the element performed the action.
  virtual std::optional<AxError> perform_action(AxElement element, std::string_view action) = 0;
};

}  // namespace tarnwick::platform
