#pragma once
// A stand-in for the Apple-event sender in the Ghostty adapter's tests. It answers the
// 'core'/'getd' read of one terminal (by id: its id, or all its properties) from the
// same "ghostty" scenario entry the fake osascript answers from:
//   {"terminals": [{"id": ..., "pid": n, "tty": ...}], "errn": n}
// A terminal it does not know is answered with errn -1728; a scenario "errn" refuses
// every event with that number. `fail_with` makes every send fail instead, `throw_on_send`
// makes it throw (as a fault inside the platform's own calls would), and `hold` keeps
// every send waiting until `release`. Every event sent is recorded.
//
// Threading: sends may come from any thread; the test thread sets the scenario.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/apple_event_sender.hpp"
#include "support/json.hpp"

namespace tarnwick::testing {

class FakeAppleEventSender final : public platform::AppleEventSender {
 public:
  explicit FakeAppleEventSender(support::Json ghostty = support::Json::object());

  support::Result<platform::AppleEventDescriptor, platform::AppleEventSendError> send(
      const platform::AppleEvent& event, std::uint32_t options,
      std::chrono::duration<double> timeout) override;

  struct Sent {
    platform::AppleEvent event;
    std::uint32_t options = 0;
    std::chrono::duration<double> timeout{0};
  };
  std::vector<Sent> sent() const;

  void fail_with(platform::AppleEventSendError error);
  void throw_on_send();
  void hold();
  void release();

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  support::Json ghostty_;
  std::optional<platform::AppleEventSendError> failure_;
  bool throws_ = false;
  bool held_ = false;
  std::vector<Sent> sent_;
};

}  // namespace tarnwick::testing
