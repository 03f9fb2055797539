#pragma once
// Access to post synthetic keyboard events to other applications: the quick check and
// the request that may show the system's dialog. Linux grants no such access to an
// application here, so both answer false until a test grants it.
//
// Threading: thread-safe; the request may block while the system shows its dialog.

#include <atomic>

namespace tarnwick::platform {

class EventPostingAccess {
 public:
  bool preflight() const { return granted_.load(); }
  bool request() {
    requests_.fetch_add(1);
    return granted_.load();
  }

  // Test hooks.
  void set_granted(bool granted) { granted_.store(granted); }
  int requests() const { return requests_.load(); }

 private:
  std::atomic<bool> granted_{false};
  std::atomic<int> requests_{0};
};

}  // namespace tarnwick::platform
