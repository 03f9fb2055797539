#pragma once
// Sending one Apple event and waiting for its reply. macOS delivers the event to the
// target process; Linux has no such process, so the system sender answers every event
// with the "no such process" status (-600). Tests give a fake that answers from a
// scenario.
//
// Threading: send blocks until the reply or the time-out; a sender may be used from
// several threads at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/apple_event_descriptor.hpp"
#include "support/result.hpp"

namespace tarnwick::platform {

inline constexpr std::string_view kOsStatusErrorDomain = "NSOSStatusErrorDomain";

// Why no reply came back: the error's domain and code.
struct AppleEventSendError {
  std::string domain;
  std::int64_t code = 0;

  bool operator==(const AppleEventSendError&) const = default;
};

class AppleEventSender {
 public:
  virtual ~AppleEventSender() = default;
  // The reply: a record of its keyword parameters ('----' the direct object, 'errn' the
  // error number when the target refused).
  virtual support::Result<AppleEventDescriptor, AppleEventSendError> send(
      const AppleEvent& event, std::uint32_t options, std::chrono::duration<double> timeout) = 0;
};

// The sender of this platform.
std::shared_ptr<AppleEventSender> system_apple_event_sender();

}  // namespace tarnwick::platform
