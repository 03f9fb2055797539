/*
 * Builds the panel description by combining the caller's class name, frame, title and page label
 * with fixed window settings; no window is created here.
 */
#include "src/windows/floating_panel.hpp"

#include <utility>

namespace tarnwick::windows {
namespace {

constexpr int kBufferedBacking = 2;
constexpr int kFloatingWindowLevel = 3;
// Can join all Spaces, full-screen auxiliary.
constexpr std::uint64_t kEverySpaceBehavior = 257;
// Width and height sizable.
constexpr std::uint64_t kSizableSubviewsMask = 18;

}  // namespace

platform::window_shell::PanelConfig floating_panel(std::string class_name,
                                                   platform::window_shell::Rect frame,
                                                   std::string title, std::string content_label) {
  platform::window_shell::PanelConfig panel;
  panel.class_name = std::move(class_name);
  panel.frame = frame;
  panel.style_mask = kNonactivatingPanelMask;
  panel.backing = kBufferedBacking;
  panel.defer = false;
  // Closing the panel does not release it, so references held elsewhere stay valid after a close.
  panel.released_when_closed = false;
  panel.title = std::move(title);
  // A non-opaque window with a clear background lets whatever lies behind show through the
  // transparent parts of the page.
  panel.opaque = false;
  panel.clear_background = true;
  panel.has_shadow = false;
  panel.level = kFloatingWindowLevel;
  panel.collection_behavior = kEverySpaceBehavior;
  panel.hides_on_deactivate = false;
  // This covers hiding the whole application, which the deactivation setting above does not.
  panel.can_hide = false;
  // The transplant: the panel hosts the shell window's page.
  panel.content_label = std::move(content_label);
  panel.content_autoresizing_mask = kSizableSubviewsMask;
  return panel;
}

}  // namespace tarnwick::windows
