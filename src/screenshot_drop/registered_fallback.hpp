#pragma once
// Finishing a screenshot Drop that the HUD cannot show: the registered screenshot's path
// goes to the clipboard with its completion toast, or, when the registration no longer
// resolves to the External capture, the user is told the reference is gone.
//
// Threading: blocks the calling thread (the store's file check, the clipboard, the core).

#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/capture/capture_session.hpp"

namespace tarnwick::screenshot_drop {

void complete_registered_external_fallback(platform::window_shell::AppHandle& app,
                                           const capture::CaptureSession& session,
                                           const core::CoreHandle& core,
                                           const std::string& capture_id);

}  // namespace tarnwick::screenshot_drop
