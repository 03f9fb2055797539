#pragma once
// What happens when the HUD could not be put on screen: a browse list is closed in the
// core and the user is told; a Drop is released (only if its HUD was never marked
// presented) and its capture finished by copying the path. The Drop's fallback holds the
// presentation coordinator's lock for its whole run and acts only while its attempt is
// still the pending one, so it runs at most once per failed show and never after a
// later show took over.
//
// Threading: both run on spawned tasks, never on the main thread.

#include <cstdint>

#include "platform/window_shell/app_handle.hpp"
#include "src/windows/hud_presentation.hpp"

namespace tarnwick::windows::hud_window {

void degrade_after_failed_show(platform::window_shell::AppHandle& app);
void degrade_after_failed_drop_show(platform::window_shell::AppHandle& app,
                                    const PresentedDrop& drop, std::uint64_t attempt);

}  // namespace tarnwick::windows::hud_window
