#pragma once
// The AppKit side of native panels as an in-process model: panels with their frames,
// levels and key status, the screens (NSScreen, AppKit coordinates: points, origin at the
// bottom left of the first screen), the key window, the left mouse button and the
// current event, the notification centre (screen parameters changed, a window resigned
// key or moved) and the accessibility announcements posted for a panel. Panels are named
// by their window number. Observers run on the main thread: the notifications a panel
// change causes are delivered to them at once (the change itself runs on the main
// thread, as AppKit requires), those raised by test hooks are posted there.
// Thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_shell/geometry.hpp"
#include "platform/window_shell/main_thread.hpp"

namespace tarnwick::platform::window_shell {

inline constexpr std::string_view kScreenParametersChanged =
    "NSApplicationDidChangeScreenParametersNotification";
inline constexpr std::string_view kWindowDidResignKey = "NSWindowDidResignKeyNotification";
inline constexpr std::string_view kWindowDidMove = "NSWindowDidMoveNotification";

struct NativeScreen {
  Rect frame;
  Rect visible_frame;  // without the menu bar and the Dock

  bool operator==(const NativeScreen&) const = default;
};

// What a panel is built with (initWithContentRect:styleMask:backing:defer: and the
// setters that follow it).
struct PanelConfig {
  std::string class_name = "NSPanel";
  Rect frame;
  std::uint64_t style_mask = 0;
  int backing = 2;
  bool defer = false;
  std::string title;
  bool released_when_closed = true;
  bool opaque = true;
  bool clear_background = false;
  bool has_shadow = true;
  int level = 0;
  std::uint64_t collection_behavior = 0;
  bool hides_on_deactivate = true;
  bool can_hide = true;
  // The shell window whose content view the panel now hosts, and the autoresizing mask
  // of that content's subviews.
  std::string content_label;
  std::uint64_t content_autoresizing_mask = 0;
};

struct NativePanel {
  std::int64_t window_number = 0;
  PanelConfig config;
  Rect frame;
  bool visible = false;
  double alpha = 1;
};

// An input event as NSEvent has it; type 1 is a left-mouse-down, 6 a left-mouse-drag.
struct NativeEvent {
  int type = 0;
  std::int64_t window_number = 0;
  Point location;  // in the window's coordinates
  std::uint64_t modifier_flags = 0;
  double timestamp = 0;
  std::int64_t event_number = 0;
  int click_count = 0;
  double pressure = 0;

  bool operator==(const NativeEvent&) const = default;
};

struct AccessibilityAnnouncement {
  std::int64_t window_number = 0;
  std::string text;
  int priority = 0;

  bool operator==(const AccessibilityAnnouncement&) const = default;
};

class AppKitPanels {
 public:
  using Observer = std::function<void()>;

  // One 1440 x 900 screen with a 25-point menu bar.
  explicit AppKitPanels(MainThreadPoster post);

  // Panels. `create` answers the new window number.
  std::int64_t create(PanelConfig config);
  std::optional<NativePanel> panel(std::int64_t window_number) const;
  // setFrame:display:; a changed origin sends "did move" for the panel.
  void set_frame(std::int64_t window_number, Rect frame);
  void order_front_regardless(std::int64_t window_number);
  // orderOut:; a key panel resigns key first.
  void order_out(std::int64_t window_number);
  // Whether the panel hosting the shell window `content_label` is ordered in; none when
  // no panel hosts that window.
  std::optional<bool> hosted_visible(std::string_view content_label) const;
  // Called after a panel was ordered in or out, on the thread that ordered it.
  void on_visibility_changed(Observer observer);
  // makeKeyWindow; the former key window resigns key.
  void make_key(std::int64_t window_number);
  std::optional<std::int64_t> key_window() const;
  bool is_key(std::int64_t window_number) const;
  // The native window that hosts the shell window `label`'s page, if one was made.
  std::optional<std::int64_t> window_hosting(std::string_view label) const;
  // object_setClass, setStyleMask:, setLevel:, setCollectionBehavior:.
  void set_class(std::int64_t window_number, std::string class_name);
  void set_style_mask(std::int64_t window_number, std::uint64_t style_mask);
  void set_level(std::int64_t window_number, int level);
  void set_collection_behavior(std::int64_t window_number, std::uint64_t behavior);
  // close: the window leaves the screen (a key window resigns first) and is released.
  void close(std::int64_t window_number);
  // Test hook: key focus moves to another application's window (the key panel resigns).
  void resign_key_to_other_application();
  // The screen that holds the largest part of the panel; none when it is on no screen.
  std::optional<NativeScreen> screen_of(std::int64_t window_number) const;

  // The classes declared at run time, with their instance sizes in bytes. NSObject,
  // NSResponder, NSWindow and NSPanel are known from the start; the key-value-observing
  // subclass "NSKVONotifying_{class}" of a known class has that class's size. Declaring
  // a name that is already known changes nothing and answers false.
  bool declare_class(std::string name, std::string superclass, std::size_t instance_size);
  std::optional<std::size_t> instance_size(std::string_view class_name) const;

  // Screens, the first one being the primary screen.
  std::vector<NativeScreen> screens() const;
  // Test hook: replaces the screens without a notification.
  void set_screens(std::vector<NativeScreen> screens);

  // Test hooks for the mouse: the left button's state, the pointer (NSEvent
  // mouseLocation, screen coordinates) and NSApplication's current event.
  bool left_mouse_down() const;
  void set_left_mouse_down(bool down);
  Point mouse_location() const;
  void set_mouse_location(Point location);
  std::optional<NativeEvent> current_event() const;
  void set_current_event(std::optional<NativeEvent> event);
  // performWindowDragWithEvent:; recorded for tests.
  void perform_window_drag(std::int64_t window_number, const NativeEvent& event);
  std::vector<NativeEvent> window_drags() const;
  // Test hook: the next stand-in event cannot be built.
  bool refuse_stand_in_event() const;
  void set_refuse_stand_in_event(bool refuse);

  // The notification centre. `sender` none: any sender.
  void observe(std::string_view name, std::optional<std::int64_t> sender, Observer observer);
  // Test hook: posts the notification to its observers on the main thread.
  void post_notification(std::string_view name, std::optional<std::int64_t> sender);

  void announce(std::int64_t window_number, std::string text, int priority);
  std::vector<AccessibilityAnnouncement> announcements() const;

 private:
  struct Registration {
    std::string name;
    std::optional<std::int64_t> sender;
    Observer observer;
  };
  std::vector<Observer> observers_of(std::string_view name, std::int64_t sender) const;
  NativePanel* find(std::int64_t window_number);
  const NativePanel* find(std::int64_t window_number) const;

  MainThreadPoster post_;
  mutable std::mutex mutex_;
  std::vector<NativePanel> panels_;
  std::int64_t next_number_ = 1;
  std::optional<std::int64_t> key_;
  std::vector<NativeScreen> screens_;
  bool left_mouse_down_ = false;
  Point mouse_location_;
  std::optional<NativeEvent> current_event_;
  std::vector<NativeEvent> window_drags_;
  bool refuse_stand_in_ = false;
  std::vector<Registration> registrations_;
  struct DeclaredClass {
    std::string name;
    std::string superclass;
    std::size_t instance_size = 0;
  };
  std::vector<DeclaredClass> classes_;
  std::vector<Observer> visibility_observers_;
  std::vector<AccessibilityAnnouncement> announcements_;
};

}  // namespace tarnwick::platform::window_shell
