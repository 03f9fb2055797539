/*
 * Provides a sender that reaches no process: it ignores the event, options and time-out and fails
 * at once with the not-found status.
 */
#include "platform/apple_event_sender.hpp"

namespace tarnwick::platform {
namespace {

constexpr std::int64_t kProcessNotFound = -600;

class NoTargetSender final : public AppleEventSender {
 public:
  support::Result<AppleEventDescriptor, AppleEventSendError> send(
      const AppleEvent&, std::uint32_t, std::chrono::duration<double>) override {
    return support::unexpected(
        AppleEventSendError{std::string(kOsStatusErrorDomain), kProcessNotFound});
  }
};

}  // namespace

std::shared_ptr<AppleEventSender> system_apple_event_sender() {
  // Each call makes a new sender, which holds no state and so needs no lock.
  return std::make_shared<NoTargetSender>();
}

}  // namespace tarnwick::platform
