/*
 * Keeps an in-memory picture of panels, screens, mouse, key window and notifications, all guarded
 * by one mutex. Methods that change a panel look it up by window number and ignore an unknown one.
 * Where a change has observers, the method copies them under the lock, releases it, and only then
 * calls them, because the mutex is not recursive and an observer may call back into the model.
 * Panel changes call observers directly on the calling thread, whereas post_notification and
 * resign_key_to_other_application hand them to post_.
 */
#include "platform/window_shell/appkit_panels.hpp"

#include <algorithm>

namespace tarnwick::platform::window_shell {
namespace {

// Length shared by two intervals, each given as start and size; zero when they are apart or only
// touch. A panel at 1300 with width 400 against a screen at 0 with width 1440 gives 1440 - 1300 =
// 140.
double overlap(double a, double a_size, double b, double b_size) {
  return std::max(0.0, std::min(a + a_size, b + b_size) - std::max(a, b));
}

}  // namespace

AppKitPanels::AppKitPanels(MainThreadPoster post) : post_(std::move(post)) {
  // The origin is at the bottom left, so the 25 points missing from the visible height are at the
  // top: 900 - 875.
  screens_.push_back(NativeScreen{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}});
  mouse_location_ = Point{720, 450};
  // Sizes of the model, not of any SDK: what matters is which classes share one.
  classes_ = {{"NSObject", "", 8},
              {"NSResponder", "NSObject", 16},
              {"NSWindow", "NSResponder", 632},
              {"NSPanel", "NSWindow", 632}};
}

bool AppKitPanels::declare_class(std::string name, std::string superclass,
                                 std::size_t instance_size) {
  std::lock_guard lock(mutex_);
  for (const auto& known : classes_) {
    if (known.name == name) return false;
  }
  classes_.push_back(DeclaredClass{std::move(name), std::move(superclass), instance_size});
  return true;
}

std::optional<std::size_t> AppKitPanels::instance_size(std::string_view class_name) const {
  constexpr std::string_view kKvoPrefix = "NSKVONotifying_";
  std::lock_guard lock(mutex_);
  std::string_view name = class_name;
  // The prefix is taken off once and the rest is looked up as usual: "NSKVONotifying_NSPanel"
  // becomes "NSPanel" and answers 632. An observing subclass of an undeclared class therefore has
  // no size.
  if (name.starts_with(kKvoPrefix)) name.remove_prefix(kKvoPrefix.size());
  for (const auto& known : classes_) {
    if (known.name == name) return known.instance_size;
  }
  return std::nullopt;
}

std::optional<std::int64_t> AppKitPanels::window_hosting(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& panel : panels_) {
    // When several panels carry the same label, the one created first answers, as in
    // hosted_visible.
    if (panel.config.content_label == label) return panel.window_number;
  }
  return std::nullopt;
}

// The name is stored as given, without a look at the declared classes.
void AppKitPanels::set_class(std::int64_t window_number, std::string class_name) {
  std::lock_guard lock(mutex_);
  if (NativePanel* found = find(window_number)) found->config.class_name = std::move(class_name);
}

void AppKitPanels::set_style_mask(std::int64_t window_number, std::uint64_t style_mask) {
  std::lock_guard lock(mutex_);
  if (NativePanel* found = find(window_number)) found->config.style_mask = style_mask;
}

void AppKitPanels::set_level(std::int64_t window_number, int level) {
  std::lock_guard lock(mutex_);
  if (NativePanel* found = find(window_number)) found->config.level = level;
}

void AppKitPanels::set_collection_behavior(std::int64_t window_number, std::uint64_t behavior) {
  std::lock_guard lock(mutex_);
  if (NativePanel* found = find(window_number)) found->config.collection_behavior = behavior;
}

void AppKitPanels::close(std::int64_t window_number) {
  // This must come before the lock, which order_out takes itself. It also means that observers
  // told of the closing can still look the panel up, since it is erased only afterwards.
  order_out(window_number);
  std::lock_guard lock(mutex_);
  std::erase_if(panels_, [window_number](const NativePanel& panel) {
    return panel.window_number == window_number;
  });
}

std::int64_t AppKitPanels::create(PanelConfig config) {
  std::lock_guard lock(mutex_);
  NativePanel panel;
  // Numbers only go up and are not given out again after a close, so an old number cannot come to
  // mean a newer panel.
  panel.window_number = next_number_++;
  // The frame is read before the config is moved away. From here on set_frame changes only the
  // panel's own frame, and config.frame keeps the one it was built with.
  panel.frame = config.frame;
  panel.config = std::move(config);
  panels_.push_back(std::move(panel));
  return panels_.back().window_number;
}

std::optional<NativePanel> AppKitPanels::panel(std::int64_t window_number) const {
  std::lock_guard lock(mutex_);
  const NativePanel* found = find(window_number);
  if (found == nullptr) return std::nullopt;
  // A copy, because a pointer into panels_ would not survive a later create or close, and would be
  // read outside the lock.
  return *found;
}

void AppKitPanels::set_frame(std::int64_t window_number, Rect frame) {
  std::vector<Observer> moved;
  {
    std::lock_guard lock(mutex_);
    NativePanel* found = find(window_number);
    if (found == nullptr) return;
    // Compared before the new frame is stored. A pure resize, say from 300 x 200 to 300 x 400 at
    // the same origin, sends no "did move".
    const bool origin_changed = found->frame.x != frame.x || found->frame.y != frame.y;
    found->frame = frame;
    if (origin_changed) moved = observers_of(kWindowDidMove, window_number);
  }
  for (const auto& observer : moved) observer();
}

void AppKitPanels::order_front_regardless(std::int64_t window_number) {
  std::vector<Observer> changed;
  {
    std::lock_guard lock(mutex_);
    NativePanel* found = find(window_number);
    // A panel that is already in front causes no second visibility call.
    if (found == nullptr || found->visible) return;
    found->visible = true;
    // Working on a copy lets an observer register another one during the calls; the newcomer is
    // first called at the next change.
    changed = visibility_observers_;
  }
  for (const auto& observer : changed) observer();
}

void AppKitPanels::order_out(std::int64_t window_number) {
  std::vector<Observer> resigned;
  std::vector<Observer> changed;
  {
    std::lock_guard lock(mutex_);
    NativePanel* found = find(window_number);
    if (found == nullptr) return;
    // Read before the flag is cleared, so that ordering out a hidden panel does not report a
    // change.
    if (found->visible) changed = visibility_observers_;
    found->visible = false;
    // Checked apart from visibility: make_key does not require a visible panel, so a hidden one
    // can be key and has to resign as well.
    if (key_ == window_number) {
      key_.reset();
      resigned = observers_of(kWindowDidResignKey, window_number);
    }
  }
  // Resign observers run before visibility observers, but both see the final state: the panel is
  // hidden and there is no key window.
  for (const auto& observer : resigned) observer();
  for (const auto& observer : changed) observer();
}

std::optional<bool> AppKitPanels::hosted_visible(std::string_view content_label) const {
  std::lock_guard lock(mutex_);
  for (const NativePanel& panel : panels_) {
    if (panel.config.content_label == content_label) return panel.visible;
  }
  return std::nullopt;
}

void AppKitPanels::on_visibility_changed(Observer observer) {
  std::lock_guard lock(mutex_);
  visibility_observers_.push_back(std::move(observer));
}

void AppKitPanels::make_key(std::int64_t window_number) {
  std::vector<Observer> resigned;
  {
    std::lock_guard lock(mutex_);
    // Making the key panel key again does nothing, so it does not resign to itself.
    if (find(window_number) == nullptr || key_ == window_number) return;
    // The observers are picked while key_ still holds the former panel. They are called after the
    // switch, so is_key is already false for the panel that resigned.
    if (key_) resigned = observers_of(kWindowDidResignKey, *key_);
    key_ = window_number;
  }
  for (const auto& observer : resigned) observer();
}

std::optional<std::int64_t> AppKitPanels::key_window() const {
  std::lock_guard lock(mutex_);
  return key_;
}

bool AppKitPanels::is_key(std::int64_t window_number) const {
  std::lock_guard lock(mutex_);
  return key_ == window_number;
}

void AppKitPanels::resign_key_to_other_application() {
  std::vector<Observer> resigned;
  {
    std::lock_guard lock(mutex_);
    if (!key_) return;
    resigned = observers_of(kWindowDidResignKey, *key_);
    key_.reset();
  }
  // Posted and not called here, so this method may return before the observers have run.
  for (auto& observer : resigned) post_(std::move(observer));
}

std::optional<NativeScreen> AppKitPanels::screen_of(std::int64_t window_number) const {
  std::lock_guard lock(mutex_);
  const NativePanel* found = find(window_number);
  if (found == nullptr) return std::nullopt;
  const Rect& f = found->frame;
  std::optional<NativeScreen> best;
  double best_area = 0;
  for (const auto& screen : screens_) {
    const Rect& s = screen.frame;
    // Shared width times shared height; if either is zero, the panel is not on this screen.
    const double area = overlap(f.x, f.width, s.x, s.width) * overlap(f.y, f.height, s.y, s.height);
    // Strictly greater, so a panel split evenly between two screens belongs to the earlier one in
    // the list, and one outside them all leaves `best` empty.
    if (area > best_area) {
      best_area = area;
      best = screen;
    }
  }
  return best;
}

std::vector<NativeScreen> AppKitPanels::screens() const {
  std::lock_guard lock(mutex_);
  return screens_;
}

void AppKitPanels::set_screens(std::vector<NativeScreen> screens) {
  std::lock_guard lock(mutex_);
  screens_ = std::move(screens);
}

bool AppKitPanels::left_mouse_down() const {
  std::lock_guard lock(mutex_);
  return left_mouse_down_;
}

void AppKitPanels::set_left_mouse_down(bool down) {
  std::lock_guard lock(mutex_);
  left_mouse_down_ = down;
}

Point AppKitPanels::mouse_location() const {
  std::lock_guard lock(mutex_);
  return mouse_location_;
}

void AppKitPanels::set_mouse_location(Point location) {
  std::lock_guard lock(mutex_);
  mouse_location_ = location;
}

std::optional<NativeEvent> AppKitPanels::current_event() const {
  std::lock_guard lock(mutex_);
  return current_event_;
}

void AppKitPanels::set_current_event(std::optional<NativeEvent> event) {
  std::lock_guard lock(mutex_);
  current_event_ = std::move(event);
}

void AppKitPanels::perform_window_drag(std::int64_t window_number, const NativeEvent& event) {
  std::lock_guard lock(mutex_);
  // The drag is only recorded and the panel's frame stays as it is.
  if (find(window_number) != nullptr) window_drags_.push_back(event);
}

std::vector<NativeEvent> AppKitPanels::window_drags() const {
  std::lock_guard lock(mutex_);
  return window_drags_;
}

bool AppKitPanels::refuse_stand_in_event() const {
  std::lock_guard lock(mutex_);
  return refuse_stand_in_;
}

void AppKitPanels::set_refuse_stand_in_event(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_stand_in_ = refuse;
}

void AppKitPanels::observe(std::string_view name, std::optional<std::int64_t> sender,
                           Observer observer) {
  std::lock_guard lock(mutex_);
  registrations_.push_back(Registration{std::string(name), sender, std::move(observer)});
}

void AppKitPanels::post_notification(std::string_view name, std::optional<std::int64_t> sender) {
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& registration : registrations_) {
      if (registration.name != name) continue;
      // A registration without a sender takes every post of that name. One with a sender needs an
      // equal sender, so a post that has none does not reach it.
      if (registration.sender && registration.sender != sender) continue;
      observers.push_back(registration.observer);
    }
  }
  for (auto& observer : observers) post_(std::move(observer));
}

void AppKitPanels::announce(std::int64_t window_number, std::string text, int priority) {
  std::lock_guard lock(mutex_);
  announcements_.push_back(AccessibilityAnnouncement{window_number, std::move(text), priority});
}

std::vector<AccessibilityAnnouncement> AppKitPanels::announcements() const {
  std::lock_guard lock(mutex_);
  return announcements_;
}

// The caller must hold mutex_; this method does not lock, since its callers are already inside
// their own locked block. Observers come back in the order they registered.
std::vector<AppKitPanels::Observer> AppKitPanels::observers_of(std::string_view name,
                                                               std::int64_t sender) const {
  std::vector<Observer> observers;
  for (const auto& registration : registrations_) {
    if (registration.name != name) continue;
    if (registration.sender && *registration.sender != sender) continue;
    observers.push_back(registration.observer);
  }
  return observers;
}

// The caller must hold mutex_ and must not use the pointer after releasing it, because adding or
// erasing a panel can move the others.
NativePanel* AppKitPanels::find(std::int64_t window_number) {
  for (auto& panel : panels_) {
    if (panel.window_number == window_number) return &panel;
  }
  return nullptr;
}

const NativePanel* AppKitPanels::find(std::int64_t window_number) const {
  for (const auto& panel : panels_) {
    if (panel.window_number == window_number) return &panel;
  }
  return nullptr;
}

}  // namespace tarnwick::platform::window_shell
