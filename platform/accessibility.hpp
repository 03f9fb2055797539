#pragma once
// The accessibility interface the tmux focus act uses to raise one window of a terminal
// application: the process's trust, an application's element, attribute reads and
// actions, each bounded by a messaging time-out. On Linux it is inert: the process is
// not trusted and no element can be reached.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace tarnwick::platform {

// An element of some application's interface, as an opaque handle.
struct AxElement {
  std::uint64_t handle = 0;
  bool operator==(const AxElement&) const = default;
};

// A failed accessibility call with the system's status number.
struct AxError {
  // The application did not answer within the messaging time-out.
  static constexpr std::int32_t kCannotComplete = -25204;

  std::int32_t status = 0;

  bool cannot_complete() const { return status == kCannotComplete; }
  // One line naming the failure, e.g. "accessibility error -25205".
  std::string display() const;
  bool operator==(const AxError&) const = default;
};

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

// The Linux implementation: not trusted, nothing reachable.
class InertAccessibility final : public Accessibility {
 public:
  bool is_process_trusted() const override { return false; }
  std::optional<AxElement> application_element(std::int32_t) override { return std::nullopt; }
  bool set_timeout(AxElement, std::chrono::nanoseconds) override { return false; }
  support::Result<std::optional<AxValue>, AxError> attribute(AxElement, std::string_view) override;
  std::optional<AxError> perform_action(AxElement, std::string_view) override;
};

}  // namespace tarnwick::platform
