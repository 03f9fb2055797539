#include "platform/desktop_hot_keys.hpp"

// Xlib's macros (None, Status, KeyPress, ...) stay inside this file: it is built outside
// the unity batches.
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::platform {
namespace {

// Xlib reports a failed request to one process-wide handler. Every Xlib call of this
// file is made under this one lock, and a grab reads the note after its XSync.
std::mutex x_calls;
std::atomic<int> last_x_error{0};

int note_x_error(Display*, XErrorEvent* event) {
  last_x_error = event->error_code;
  return 0;
}

// Xlib's own handler of a lost connection ends the process; returning hands the loss to
// the display's exit handler instead.
int ignore_lost_connection(Display*) { return 0; }

// A grab must hold whatever the state of caps lock and num lock.
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kChordModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

support::Result<void, std::string> display_gone(const std::string& chord) {
  return support::unexpected("the X display is gone, so " + chord + " cannot be grabbed");
}

struct XChord {
  unsigned modifiers = 0;
  KeyCode code = 0;
  auto operator<=>(const XChord&) const = default;
};

std::optional<XChord> x_chord(Display* display, std::string_view chord) {
  XChord parsed;
  while (true) {
    const auto plus = chord.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view modifier = chord.substr(0, plus);
    if (modifier == "Control") {
      parsed.modifiers |= ControlMask;
    } else if (modifier == "Alt") {
      parsed.modifiers |= Mod1Mask;
    } else if (modifier == "Shift") {
      parsed.modifiers |= ShiftMask;
    } else if (modifier == "Command") {
      parsed.modifiers |= Mod4Mask;
    } else {
      return std::nullopt;
    }
    chord.remove_prefix(plus + 1);
  }
  // Letter keysyms are named in lower case ("p"); digits by the digit ("4").
  std::string key(chord);
  if (key.size() == 1) key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  const KeySym symbol = XStringToKeysym(key.c_str());
  if (symbol == NoSymbol) return std::nullopt;
  parsed.code = XKeysymToKeycode(display, symbol);
  if (parsed.code == 0) return std::nullopt;
  return parsed;
}

class X11HotKeys final : public DesktopHotKeys {
 public:
  X11HotKeys(Display* display, int wake, KeyCallback on_key)
      : display_(display), wake_(wake), on_key_(std::move(on_key)) {
    // When the server goes away only the grabs end, not the process.
    XSetIOErrorExitHandler(display_, connection_lost, this);
    reader_ = std::thread([this] { read_events(); });
  }

  ~X11HotKeys() override {
    stopping_ = true;
    wake_reader();
    reader_.join();
    std::lock_guard lock(x_calls);
    if (!lost_) XCloseDisplay(display_);
    ::close(wake_);
  }

  support::Result<void, std::string> grab(const std::string& chord) override {
    std::lock_guard lock(x_calls);
    if (lost_) return display_gone(chord);
    const auto parsed = x_chord(display_, chord);
    if (!parsed) {
      return support::unexpected("the hot key " + chord + " names no key of this keyboard");
    }
    const Window root = DefaultRootWindow(display_);
    last_x_error = 0;
    for (unsigned locks : kLockVariants) {
      XGrabKey(display_, parsed->code, parsed->modifiers | locks, root, False, GrabModeAsync,
               GrabModeAsync);
    }
    XSync(display_, False);
    if (lost_) return display_gone(chord);
    if (const int error = last_x_error; error != 0) {
      for (unsigned locks : kLockVariants) {
        XUngrabKey(display_, parsed->code, parsed->modifiers | locks, root);
      }
      XSync(display_, False);
      if (error == BadAccess) {
        return support::unexpected("the hot key " + chord +
                                   " is held by another application on the X display");
      }
      return support::unexpected("the X server refused to grab the hot key " + chord);
    }
    grabbed_[*parsed] = chord;
    wake_reader();
    return {};
  }

  void ungrab_all() override {
    std::lock_guard lock(x_calls);
    if (lost_) return;
    const Window root = DefaultRootWindow(display_);
    for (const auto& [grabbed, chord] : grabbed_) {
      for (unsigned locks : kLockVariants) {
        XUngrabKey(display_, grabbed.code, grabbed.modifiers | locks, root);
      }
    }
    XSync(display_, False);
    grabbed_.clear();
    wake_reader();
  }

 private:
  // Called inside the Xlib call that met the broken connection, under the lock; no Xlib
  // call may follow on this display.
  static void connection_lost(Display*, void* self) {
    static_cast<X11HotKeys*>(self)->lost_ = true;
  }

  // XSync may have read events into Xlib's queue, which the connection's descriptor no
  // longer announces: the reader looks at the queue again.
  void wake_reader() {
    const std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
  }

  // Waits for the display's connection or the wake-up; hands the chords' presses and
  // releases to the callback outside the lock.
  void read_events() {
    std::array<pollfd, 2> watched = {pollfd{ConnectionNumber(display_), POLLIN, 0},
                                     pollfd{wake_, POLLIN, 0}};
    while (true) {
      std::vector<std::pair<std::string, bool>> keys;
      {
        std::lock_guard lock(x_calls);
        while (!lost_ && XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type != KeyPress && event.type != KeyRelease) continue;
          const XChord pressed{event.xkey.state & kChordModifiers,
                               static_cast<KeyCode>(event.xkey.keycode)};
          if (auto found = grabbed_.find(pressed); found != grabbed_.end()) {
            keys.emplace_back(found->second, event.type == KeyPress);
          }
        }
      }
      for (const auto& [chord, down] : keys) on_key_(chord, down);
      if (lost_) return;
      if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) return;
      if ((watched[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)::read(wake_, &count, sizeof count);
        if (stopping_) return;
      }
      // The server went away: nothing more will come.
      if ((watched[0].revents & (POLLHUP | POLLERR)) != 0) return;
    }
  }

  Display* display_;
  int wake_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> lost_{false};
  KeyCallback on_key_;
  std::map<XChord, std::string> grabbed_;
  std::thread reader_;
};

}  // namespace

std::unique_ptr<DesktopHotKeys> DesktopHotKeys::open(const std::string& display,
                                                     KeyCallback on_key) {
  if (display.empty()) return nullptr;
  static std::once_flag handler_set;
  std::call_once(handler_set, [] {
    XSetErrorHandler(note_x_error);
    XSetIOErrorHandler(ignore_lost_connection);
  });
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) return nullptr;
  Display* opened = nullptr;
  {
    std::lock_guard lock(x_calls);
    opened = XOpenDisplay(display.c_str());
  }
  if (opened == nullptr) {
    ::close(wake);
    return nullptr;
  }
  return std::make_unique<X11HotKeys>(opened, wake, std::move(on_key));
}

}  // namespace tarnwick::platform
