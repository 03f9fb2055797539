/*
 * Maps accessibility status numbers to kinds, and kinds to display text. from_status is the way in
 * for a real status: it picks the kind, keeps the number and drops the name unless the kind
 * carries one. display then works from the kind, and falls back on the number only for Other.
 */
#include "platform/axuielement/ax_error.hpp"

#include <utility>

namespace tarnwick::platform::axuielement {

AXError AXError::from_status(std::int32_t status, std::string name) {
  using enum Kind;
  // A status with no case below keeps this kind, 0 and positive numbers included.
  Kind kind = Other;
  bool named = false;
  switch (status) {
    case -25200:
      kind = Failure;
      break;
    case -25201:
      kind = IllegalArgument, named = true;
      break;
    case -25202:
      kind = InvalidUIElement;
      break;
    case -25203:
      kind = InvalidUIElementObserver;
      break;
    case -25204:
      // The same number as kCannotComplete in the header; cannot_complete() tests this kind, not
      // the status.
      kind = CannotComplete;
      break;
    case -25205:
      kind = AttributeUnsupported, named = true;
      break;
    case -25206:
      kind = ActionUnsupported, named = true;
      break;
    case -25207:
      kind = NotificationUnsupported;
      break;
    case -25208:
      kind = NotImplemented;
      break;
    case -25209:
      kind = NotificationAlreadyRegistered;
      break;
    case -25210:
      kind = NotificationNotRegistered;
      break;
    case -25211:
      kind = APIDisabled;
      break;
    case -25212:
      kind = NoValue;
      break;
    case -25213:
      kind = ParameterizedAttributeUnsupported, named = true;
      break;
    case -25214:
      kind = NotEnoughPrecision;
      break;
    default:
      break;
  }
  // Dropping the name affects equality: two errors of status -25204 made for different attributes
  // compare equal, while two of -25205 do not. A kind that is to show its name in display must set
  // named above.
  return AXError(kind, status, named ? std::move(name) : std::string());
}

std::string AXError::display() const {
  switch (kind_) {
    case Kind::Failure:
      return "AX failure";
    case Kind::IllegalArgument:
      return "illegal argument: " + name_;
    case Kind::InvalidUIElement:
      return "invalid UI element";
    case Kind::InvalidUIElementObserver:
      return "invalid UI element observer";
    case Kind::CannotComplete:
      return "cannot complete";
    case Kind::AttributeUnsupported:
      return "attribute unsupported: " + name_;
    case Kind::ActionUnsupported:
      return "action unsupported: " + name_;
    case Kind::NotificationUnsupported:
      return "notification unsupported";
    case Kind::NotImplemented:
      return "not implemented";
    case Kind::NotificationAlreadyRegistered:
      return "notification already registered";
    case Kind::NotificationNotRegistered:
      return "notification not registered";
    case Kind::APIDisabled:
      // The escapes are the UTF-8 bytes of a dash and arrows. The space after each sequence
      // matters, because a hex escape takes in every hex digit that follows it.
      return "Accessibility API disabled \xe2\x80\x94 open System Settings \xe2\x86\x92 Privacy & "
             "Security \xe2\x86\x92 Accessibility";
    case Kind::NoValue:
      return "no value";
    case Kind::ParameterizedAttributeUnsupported:
      return "parameterized attribute unsupported: " + name_;
    case Kind::NotEnoughPrecision:
      return "not enough precision";
    // Leaves the switch for the numeric text below; status -25215, for example, gives "AXError
    // -25215".
    case Kind::Other:
      break;
  }
  return "AXError " + std::to_string(status_);
}

}  // namespace tarnwick::platform::axuielement
