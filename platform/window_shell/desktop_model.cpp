#include "platform/window_shell/desktop_model.hpp"

namespace tarnwick::platform::window_shell {

DesktopModel::DesktopModel(MainThreadPoster post) : post_(std::move(post)) {
  monitors_.push_back(
      Monitor{"Built-in Display", Rect{0, 0, 1440, 900}, Rect{0, 25, 1440, 875}, 2});
  cursor_ = Point{720, 450};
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
    hide_failure_.reset();
    return support::unexpected(std::move(error));
  }
  hidden_ = true;
  active_ = false;
  return {};
}

support::Result<void, std::string> DesktopModel::unhide_application() {
  std::lock_guard lock(mutex_);
  if (hide_failure_) {
    std::string error = std::move(*hide_failure_);
    hide_failure_.reset();
    return support::unexpected(std::move(error));
  }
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
    const bool became_active = active && !active_;
    active_ = active;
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
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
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
  for (const auto& observer : observers) post_(observer);
}

}  // namespace tarnwick::platform::window_shell
