#pragma once
// The AppKit-side facts the program reads and changes, as an in-process model: the
// activation policy, whether the application is hidden and active, the appearance,
// the monitors with their work areas and scale, the cursor, VoiceOver, the
// reduce-transparency option, and the other running applications (the frontmost and
// the one owning the menu bar). Tests and the launcher page change the facts through
// the setters; observers run on the main thread. Thread-safe.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/running_applications.hpp"
#include "platform/window_shell/appkit_panels.hpp"
#include "platform/window_shell/geometry.hpp"
#include "platform/window_shell/main_thread.hpp"
#include "support/result.hpp"

namespace tarnwick::platform::window_shell {

enum class Theme { Light, Dark };

// A monitor as the shell reports it: frame and work area in physical pixels, origin at
// the top left of the first monitor.
struct Monitor {
  std::string name;
  Rect frame;
  Rect work_area;  // the frame without the menu bar and the Dock
  double scale_factor = 1;

  bool operator==(const Monitor&) const = default;
};

class DesktopModel {
 public:
  using Observer = std::function<void()>;

  // One 1440 x 900 point monitor at scale 2 with a 25-point menu bar (and the matching
  // screen of the panel model), light appearance.
  explicit DesktopModel(MainThreadPoster post);

  ActivationPolicy activation_policy() const;
  void set_activation_policy(ActivationPolicy policy);

  // Hiding the application makes it inactive; un-hiding does not activate it.
  support::Result<void, std::string> hide_application();
  support::Result<void, std::string> unhide_application();
  bool application_hidden() const;
  bool application_active() const;
  // Test hook: the application becomes active (observers of "became active" run) or
  // inactive.
  void set_application_active(bool active);
  void on_became_active(Observer observer);
  // Test hook: the next hide or un-hide fails with this text.
  void fail_next_hide_change(std::string error);

  Theme theme() const;
  void set_theme(Theme theme);
  void on_theme_changed(Observer observer);

  // The appearance the application forces on its windows; none: they follow the
  // system's.
  std::optional<Theme> app_theme() const;
  void set_app_theme(std::optional<Theme> theme);
  // Test hook: how many times the application's appearance was set, also to the value it
  // already had.
  std::uint64_t app_theme_sets() const;

  std::vector<Monitor> monitors() const;
  // Replaces the monitors, derives the panel model's screens from them (the first one
  // primary) and raises the screen-parameters notification.
  void set_monitors(std::vector<Monitor> monitors);
  // The first monitor, and the monitor whose frame, divided by its scale factor, holds
  // the point.
  std::optional<Monitor> primary_monitor() const;
  std::optional<Monitor> monitor_at(Point logical) const;
  // The pointer, in physical pixels.
  Point cursor_position() const;
  void set_cursor_position(Point position);

  bool voice_over_enabled() const;
  void set_voice_over_enabled(bool enabled);

  bool reduce_transparency() const;
  void set_reduce_transparency(bool reduce);
  void on_reduce_transparency_changed(Observer observer);

  // Panels, screens, key window, mouse and notifications.
  AppKitPanels& panels() { return panels_; }
  const AppKitPanels& panels() const { return panels_; }

  // The other running applications; frontmost() is the active one.
  InProcessApplications& applications() { return applications_; }
  std::optional<RunningApplication> menu_bar_owner() const;
  void set_menu_bar_owner(std::optional<RunningApplication> owner);

 private:
  void notify(const std::vector<Observer>& observers);

  MainThreadPoster post_;
  mutable std::mutex mutex_;
  ActivationPolicy policy_ = ActivationPolicy::Regular;
  bool hidden_ = false;
  bool active_ = false;
  std::optional<std::string> hide_failure_;
  Theme theme_ = Theme::Light;
  std::optional<Theme> app_theme_;
  std::uint64_t app_theme_sets_ = 0;
  std::vector<Monitor> monitors_;
  Point cursor_;
  bool voice_over_ = false;
  bool reduce_transparency_ = false;
  std::optional<RunningApplication> menu_bar_owner_;
  std::vector<Observer> became_active_;
  std::vector<Observer> theme_changed_;
  std::vector<Observer> transparency_changed_;
  InProcessApplications applications_;
  AppKitPanels panels_;
};

}  // namespace tarnwick::platform::window_shell
