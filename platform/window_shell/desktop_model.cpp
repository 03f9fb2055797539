/*
 * Keeps an in-memory picture of a desktop: the application's hidden and active state, themes,
 * monitors, cursor and accessibility switches. The accessors here take one mutex, so they may be
 * called from different threads. Setters that have observers copy the observer list under the lock
 * when the value changes, then hand it to the poster after the lock is released. Monitors are kept
 * in pixels as given and are also converted to AppKit's bottom-left coordinates for the panels.
 */
#include "platform/window_shell/desktop_model.hpp"

#include <cmath>

namespace tarnwick::platform::window_shell {

namespace {

// Turns pixels into logical units; callers check the scale with usable first, since zero would
// give infinities or NaN.
Rect divided(const Rect& rect, double scale) {
  return Rect{rect.x / scale, rect.y / scale, rect.width / scale, rect.height / scale};
}

// NaN fails the first comparison, infinity the second test.
bool usable(double scale) { return scale > 0 && std::isfinite(scale); }

// AppKit measures from the bottom left of the primary screen, the shell from its top left.
Rect flipped(const Rect& rect, double primary_height) {
  // The flipped origin is the rectangle's lower edge, so its height is subtracted too: a logical
  // work area at y 25, 875 high, on a primary 900 high gets y 900 - 25 - 875 = 0.
  return Rect{rect.x, primary_height - rect.y - rect.height, rect.width, rect.height};
}

}  // namespace

DesktopModel::DesktopModel(MainThreadPoster post) : post_(post), panels_(post) {
  monitors_.push_back(
      Monitor{"Built-in Display", Rect{0, 0, 2880, 1800}, Rect{0, 50, 2880, 1750}, 2});
  // The middle of the frame above in its own pixels, before the scale of 2 is divided out.
  cursor_ = Point{1440, 900};
}

ActivationPolicy DesktopModel::activation_policy() const {
  std::lock_guard lock(mutex_);
  return policy_;
}

void DesktopModel::set_activation_policy(ActivationPolicy policy) {
  std::lock_guard lock(mutex_);
  policy_ = policy;
}

support::Result<void, std::string> DesktopModel::hide_application() {
  std::lock_guard lock(mutex_);
  if (hide_failure_) {
    std::string error = std::move(*hide_failure_);
    // Moving the string out leaves the optional engaged; without the reset each later call would
    // fail as well.
    hide_failure_.reset();
    return support::unexpected(std::move(error));
  }
  hidden_ = true;
  active_ = false;
  return {};
}

support::Result<void, std::string> DesktopModel::unhide_application() {
  std::lock_guard lock(mutex_);
  // The same single failure serves hiding and unhiding: whichever comes first consumes it and
  // leaves the state as it was.
  if (hide_failure_) {
    std::string error = std::move(*hide_failure_);
    hide_failure_.reset();
    return support::unexpected(std::move(error));
  }
  // Showing the application does not activate it; active_ stays false after a hide until
  // set_application_active(true).
  hidden_ = false;
  return {};
}

bool DesktopModel::application_hidden() const {
  std::lock_guard lock(mutex_);
  return hidden_;
}

bool DesktopModel::application_active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void DesktopModel::set_application_active(bool active) {
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    // Must be worked out before active_ is overwritten; activating an already active application
    // posts nothing.
    const bool became_active = active && !active_;
    active_ = active;
    // Activation also unhides, while deactivation leaves hidden_ alone.
    if (active) hidden_ = false;
    if (became_active) observers = became_active_;
  }
  notify(observers);
}

void DesktopModel::on_became_active(Observer observer) {
  std::lock_guard lock(mutex_);
  became_active_.push_back(std::move(observer));
}

void DesktopModel::fail_next_hide_change(std::string error) {
  std::lock_guard lock(mutex_);
  hide_failure_ = std::move(error);
}

Theme DesktopModel::theme() const {
  std::lock_guard lock(mutex_);
  return theme_;
}

void DesktopModel::set_theme(Theme theme) {
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    if (theme_ != theme) observers = theme_changed_;
    theme_ = theme;
  }
  notify(observers);
}

void DesktopModel::on_theme_changed(Observer observer) {
  std::lock_guard lock(mutex_);
  theme_changed_.push_back(std::move(observer));
}

std::optional<Theme> DesktopModel::app_theme() const {
  std::lock_guard lock(mutex_);
  return app_theme_;
}

void DesktopModel::set_app_theme(std::optional<Theme> theme) {
  std::lock_guard lock(mutex_);
  app_theme_ = theme;
  // Counts calls, not changes: setting the same theme again, or clearing it, still adds one.
  ++app_theme_sets_;
}

std::uint64_t DesktopModel::app_theme_sets() const {
  std::lock_guard lock(mutex_);
  return app_theme_sets_;
}

std::vector<Monitor> DesktopModel::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

void DesktopModel::set_monitors(std::vector<Monitor> monitors) {
  std::vector<NativeScreen> screens;
  if (!monitors.empty()) {
    // The first monitor is the primary one, and its logical height is the flip axis for all
    // screens. An unusable scale counts as 1 here and in the loop.
    const double primary_height = usable(monitors.front().scale_factor)
                                      ? monitors.front().frame.height / monitors.front().scale_factor
                                      : monitors.front().frame.height;
    for (const auto& monitor : monitors) {
      const double scale = usable(monitor.scale_factor) ? monitor.scale_factor : 1;
      screens.push_back(NativeScreen{flipped(divided(monitor.frame, scale), primary_height),
                                     flipped(divided(monitor.work_area, scale), primary_height)});
    }
  }
  {
    // The list is moved only now, after the conversion has read it.
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
  }
  // Screens go in before the notification, so whoever reacts to it finds the new ones.
  panels_.set_screens(std::move(screens));
  panels_.post_notification(kScreenParametersChanged, std::nullopt);
}

std::optional<Monitor> DesktopModel::primary_monitor() const {
  std::lock_guard lock(mutex_);
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

std::optional<Monitor> DesktopModel::monitor_at(Point logical) const {
  std::lock_guard lock(mutex_);
  for (const auto& monitor : monitors_) {
    if (!usable(monitor.scale_factor)) continue;
    const Rect frame = divided(monitor.frame, monitor.scale_factor);
    // Right and bottom edges are excluded, so a point on a shared border belongs to one monitor:
    // 2880 pixels at scale 2 cover x from 0 up to, but not including, 1440. Where frames overlap,
    // the earlier monitor wins.
    if (logical.x >= frame.x && logical.x < frame.x + frame.width && logical.y >= frame.y &&
        logical.y < frame.y + frame.height) {
      return monitor;
    }
  }
  return std::nullopt;
}

Point DesktopModel::cursor_position() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}

void DesktopModel::set_cursor_position(Point position) {
  std::lock_guard lock(mutex_);
  cursor_ = position;
}

bool DesktopModel::voice_over_enabled() const {
  std::lock_guard lock(mutex_);
  return voice_over_;
}

void DesktopModel::set_voice_over_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  voice_over_ = enabled;
}

bool DesktopModel::reduce_transparency() const {
  std::lock_guard lock(mutex_);
  return reduce_transparency_;
}

void DesktopModel::set_reduce_transparency(bool reduce) {
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    if (reduce_transparency_ != reduce) observers = transparency_changed_;
    reduce_transparency_ = reduce;
  }
  notify(observers);
}

void DesktopModel::on_reduce_transparency_changed(Observer observer) {
  std::lock_guard lock(mutex_);
  transparency_changed_.push_back(std::move(observer));
}

std::optional<RunningApplication> DesktopModel::menu_bar_owner() const {
  std::lock_guard lock(mutex_);
  return menu_bar_owner_;
}

void DesktopModel::set_menu_bar_owner(std::optional<RunningApplication> owner) {
  std::lock_guard lock(mutex_);
  menu_bar_owner_ = std::move(owner);
}

void DesktopModel::notify(const std::vector<Observer>& observers) {
  // Posts in order of registration and takes no lock, so callers pass their own copy of the list.
  for (const auto& observer : observers) post_(observer);
}

}  // namespace tarnwick::platform::window_shell
