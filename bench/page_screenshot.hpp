#pragma once
// A real screenshot for the image benchmarks, made at run time: the built program started
// with fresh XDG folders and a private tmux folder, one of its pages rendered by Debian's
// Chromium, headless, once the page shows what the program sent it, and the program
// stopped again. The page is 1920 x 1080 CSS pixels at twice the density, so the PNG is
// 3840 x 2160, as a screenshot of a browser window on a Retina screen. Blocking; one
// call at a time.

#include <string>

#include "support/result.hpp"

namespace tarnwick::bench {

// The PNG of the window `label` ("launcher", "onboarding", …) of the program at
// `program`, taken once the page shows `ready_text`; or one line saying why there is none.
support::Result<std::string, std::string> screenshot_of_page(const std::string& program,
                                                             const std::string& label,
                                                             const std::string& ready_text);

}  // namespace tarnwick::bench
