/*
 * Keeps a table from chord text to handler and turns presses and releases into posted handler
 * calls. Registering adds an entry unless the chord is held elsewhere or already taken; press and
 * release look the entry up and hand a copy of its handler to post_. One mutex guards both the
 * table and the held chords, and is let go before announce_change or post_ is called.
 */
#include "platform/window_shell/hot_keys.hpp"

namespace tarnwick::platform::window_shell {

support::Result<void, std::string> HotKeys::register_chord(const std::string& chord,
                                                           HotKeyHandler handler) {
  {
    std::lock_guard lock(mutex_);
    // Checked first, so a chord that is both held elsewhere and registered here reports the other
    // application.
    if (held_elsewhere_.contains(chord)) {
      return support::unexpected("the hot key " + chord + " is held by another application");
    }
    // emplace leaves an existing entry as it was, so the first handler stays.
    if (!handlers_.emplace(chord, std::move(handler)).second) {
      return support::unexpected("the hot key " + chord + " is already registered");
    }
  }
  announce_change();
  return {};
}

bool HotKeys::is_registered(std::string_view chord) const {
  std::lock_guard lock(mutex_);
  return handlers_.find(chord) != handlers_.end();
}

support::Result<void, std::string> HotKeys::unregister(std::string_view chord) {
  {
    std::lock_guard lock(mutex_);
    auto found = handlers_.find(chord);
    if (found == handlers_.end()) {
      return support::unexpected("the hot key " + std::string(chord) + " is not registered");
    }
    handlers_.erase(found);
  }
  announce_change();
  return {};
}

// Announces a change even when the table was already empty; chords held elsewhere stay held.
void HotKeys::unregister_all() {
  {
    std::lock_guard lock(mutex_);
    handlers_.clear();
  }
  announce_change();
}

std::vector<std::string> HotKeys::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> chords;
  for (const auto& [chord, handler] : handlers_) chords.push_back(chord);
  return chords;
}

bool HotKeys::press(std::string_view chord) { return deliver(chord, HotKeyState::Pressed); }

bool HotKeys::release(std::string_view chord) { return deliver(chord, HotKeyState::Released); }

// Blocks later registrations only: a chord already in the table keeps its handler and is still
// delivered.
void HotKeys::hold_elsewhere(std::string chord) {
  std::lock_guard lock(mutex_);
  held_elsewhere_.insert(std::move(chord));
}

bool HotKeys::deliver(std::string_view chord, HotKeyState state) {
  HotKeyHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto found = handlers_.find(chord);
    if (found == handlers_.end()) return false;
    // Copied under the lock, so an unregister that follows cannot destroy the handler a posted
    // call will use; that call may still run afterwards.
    handler = found->second;
  }
  // The chord is copied too, as the caller's view may end before the call runs.
  return post_(
      [handler = std::move(handler), chord = std::string(chord), state] { handler(chord, state); });
}

}  // namespace tarnwick::platform::window_shell
