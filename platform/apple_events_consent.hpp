#pragma once
// Apple Events automation consent: whether this process may send Apple events to an
// application, by bundle identifier, as the system's consent check answers it (0
// granted, -1743 refused, -1744 consent needed, -600 the application is not running).
// On Linux none of the scriptable terminals runs, so every target answers -600 until a
// test sets another status.
//
// Threading: thread-safe; a check that may ask the user may block while the system
// shows its dialog.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

class AppleEventsConsent {
 public:
  static constexpr std::int32_t kNotRunning = -600;

  // The consent status for the target; `ask_if_needed` lets the system ask the user.
  std::int32_t determine(std::string_view bundle_identifier, bool ask_if_needed);

  // Test hooks: the status a target answers from now on, and every check made.
  void set_status(std::string_view bundle_identifier, std::int32_t status);
  struct Check {
    std::string bundle_identifier;
    bool asked = false;
    bool operator==(const Check&) const = default;
  };
  std::vector<Check> checks() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::int32_t, std::less<>> statuses_;
  std::vector<Check> checks_;
};

}  // namespace tarnwick::platform
