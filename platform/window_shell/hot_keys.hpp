#pragma once
// The global hot-key facility as a model: chords registered with a handler that is
// called on the main thread on press and on release. The model itself reaches no
// desktop: on an X11 desktop the global shortcuts' key grabs press its chords, and the
// launcher page and tests press them everywhere. A change of the registered chords is
// announced to the change observer, outside the model's lock. Thread-safe.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_shell/main_thread.hpp"
#include "support/result.hpp"

namespace tarnwick::platform::window_shell {

enum class HotKeyState { Pressed, Released };

using HotKeyHandler = std::function<void(const std::string& chord, HotKeyState state)>;

class HotKeys {
 public:
  explicit HotKeys(MainThreadPoster post, std::function<void()> changed = {})
      : post_(std::move(post)), changed_(std::move(changed)) {}

  // Fails when the chord is registered already or is held by another application.
  support::Result<void, std::string> register_chord(const std::string& chord,
                                                    HotKeyHandler handler);
  bool is_registered(std::string_view chord) const;
  support::Result<void, std::string> unregister(std::string_view chord);
  void unregister_all();
  // Registered chords in byte order.
  std::vector<std::string> registered() const;

  // Delivers a press or a release of the chord to its handler on the main thread; false
  // when the chord is not registered or the main thread accepts no work.
  bool press(std::string_view chord);
  bool release(std::string_view chord);

  // Test hook: registering this chord fails as if another application held it.
  void hold_elsewhere(std::string chord);

 private:
  bool deliver(std::string_view chord, HotKeyState state);

  void announce_change() const {
    if (changed_) changed_();
  }

  MainThreadPoster post_;
  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::map<std::string, HotKeyHandler, std::less<>> handlers_;
  std::set<std::string, std::less<>> held_elsewhere_;
};

}  // namespace tarnwick::platform::window_shell
