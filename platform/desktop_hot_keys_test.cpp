// X11 key grabs against a private Xvfb server: a grabbed chord typed through XTest
// reaches the callback, a chord another client holds is refused, released chords can be
// taken by others, and no server means no grabs.
#include "platform/desktop_hot_keys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/x11/private_x_server.hpp"

// After every other header: Xlib's macros (None, Bool) clash with names in them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;

// What the callback was told, in order.
class Keys {
 public:
  DesktopHotKeys::KeyCallback callback() {
    return [this](const std::string& chord, bool pressed) {
      std::lock_guard lock(mutex_);
      seen_.push_back(chord + (pressed ? " down" : " up"));
      changed_.notify_all();
    };
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

// Types the keys down in order and up in reverse through XTest.
void type_chord(const std::string& display_name, const std::vector<KeySym>& symbols) {
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr);
  for (KeySym symbol : symbols) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), True, CurrentTime);
  }
  for (auto symbol = symbols.rbegin(); symbol != symbols.rend(); ++symbol) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *symbol), False, CurrentTime);
  }
  XSync(display, False);
  XCloseDisplay(display);
}

class DesktopHotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.ready()) GTEST_SKIP() << "no Xvfb server could be started";
  }
  testing::PrivateXServer server_;
};

TEST_F(DesktopHotKeysTest, AGrabbedChordTypedAnywhereReachesTheCallback) {
  Keys keys;
  auto hot_keys = DesktopHotKeys::open(server_.display(), keys.callback());
  ASSERT_NE(hot_keys, nullptr);
  ASSERT_TRUE(hot_keys->grab("Alt+Command+4"));
  ASSERT_TRUE(hot_keys->grab("Control+Alt+Command+D"));
  // Caps lock on does not hide the chord; a chord with another modifier is not ours.
  type_chord(server_.display(), {XK_Shift_L, XK_Alt_L, XK_Super_L, XK_4});
  type_chord(server_.display(), {XK_Caps_Lock});
  type_chord(server_.display(), {XK_Alt_L, XK_Super_L, XK_4});
  type_chord(server_.display(), {XK_Caps_Lock});
  type_chord(server_.display(), {XK_Control_L, XK_Alt_L, XK_Super_L, XK_d});
  EXPECT_EQ(keys.wait_for(4),
            (std::vector<std::string>{"Alt+Command+4 down", "Alt+Command+4 up",
                                      "Control+Alt+Command+D down", "Control+Alt+Command+D up"}));
}

TEST_F(DesktopHotKeysTest, AChordAnotherClientHoldsIsRefusedUntilItIsReleased) {
  Keys keys;
  auto first = DesktopHotKeys::open(server_.display(), keys.callback());
  auto second = DesktopHotKeys::open(server_.display(), keys.callback());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(first->grab("Alt+Command+P"));
  auto refused = second->grab("Alt+Command+P");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "the hot key Alt+Command+P is held by another application on the X display");
  EXPECT_FALSE(second->grab("Alt+Command+NoSuchKey"));
  first->ungrab_all();
  EXPECT_TRUE(second->grab("Alt+Command+P"));
}

// Xlib would end the whole process when its server goes away; only the grabs end.
TEST_F(DesktopHotKeysTest, AServerThatGoesAwayEndsTheGrabsNotTheProcess) {
  Keys keys;
  auto hot_keys = DesktopHotKeys::open(server_.display(), keys.callback());
  ASSERT_NE(hot_keys, nullptr);
  ASSERT_TRUE(hot_keys->grab("Alt+Command+4"));
  server_.stop();
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(hot_keys->grab("Alt+Command+P"));
  hot_keys->ungrab_all();
  hot_keys.reset();
}

TEST(DesktopHotKeysWithoutServer, NoDisplayMeansNoGrabs) {
  EXPECT_EQ(DesktopHotKeys::open("", [](const std::string&, bool) {}), nullptr);
  EXPECT_EQ(DesktopHotKeys::open(":1999", [](const std::string&, bool) {}), nullptr);
}

}  // namespace
}  // namespace tarnwick::platform
