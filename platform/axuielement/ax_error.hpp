#pragma once
// The error of an accessibility call, made from the bridge's status and the name of the
// call, attribute or action it concerns. Its display text stands inside the texts the
// program shows (the tmux focus's failure texts among them).
//
// Threading: a plain value.

#include <cstdint>
#include <string>

namespace tarnwick::platform::axuielement {

class AXError {
 public:
  enum class Kind {
    Failure,
    IllegalArgument,  // carries the name
    InvalidUIElement,
    InvalidUIElementObserver,
    CannotComplete,        // the application did not answer within the messaging time-out
    AttributeUnsupported,  // carries the name
    ActionUnsupported,     // carries the name
    NotificationUnsupported,
    NotImplemented,
    NotificationAlreadyRegistered,
    NotificationNotRegistered,
    APIDisabled,
    NoValue,
    ParameterizedAttributeUnsupported,  // carries the name
    NotEnoughPrecision,
    Other,  // any other status, kept
  };

  static constexpr std::int32_t kCannotComplete = -25204;

  // Status 0 as Other; results need a default.
  AXError() = default;

  // The kind of the status; the name is kept for the kinds that carry one.
  static AXError from_status(std::int32_t status, std::string name);

  Kind kind() const { return kind_; }
  std::int32_t status() const { return status_; }
  // The name carried; empty for kinds without one.
  const std::string& name() const { return name_; }
  bool cannot_complete() const { return kind_ == Kind::CannotComplete; }
  // E.g. "AX failure", "attribute unsupported: AXWindows", "AXError -1".
  std::string display() const;

  bool operator==(const AXError&) const = default;

 private:
  AXError(Kind kind, std::int32_t status, std::string name)
      : kind_(kind), status_(status), name_(std::move(name)) {}

  Kind kind_ = Kind::Other;
  std::int32_t status_ = 0;
  std::string name_;
};

}  // namespace tarnwick::platform::axuielement
