#pragma once
// The about window and the two outside addresses its page opens. The window is built on
// first use with the product's facts fixed at that moment (name, version, copyright
// line), which its page reads as the global `__TARNWICK_ABOUT__`; afterwards it is only
// revealed. show runs on the main thread; the rest on any thread.

#include <string_view>

#include "platform/window_shell/app_handle.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::shell::about_window {

inline constexpr std::string_view kLabel = "about";
inline constexpr std::string_view kDonationPage = "https://tarnwick.app/donate";
inline constexpr std::string_view kFeedbackMail = "mailto:feedback@tarnwick.app";

void show(platform::window_shell::AppHandle& app);

// {"copyright", "name", "version"} in that order: the copyright line of the
// configuration's bundle section when it is a string (else null), the product name and
// the version the shell reports.
support::Json about_payload(const platform::window_shell::PackageInfo& package,
                            std::string_view configuration);

// Whether the text is a URL a default program may be handed: a scheme, then no space
// or control character anywhere.
bool is_url(std::string_view address);

// Opens the address with the user's default program; false when it is not a URL or
// nothing opened it.
bool open_closed_url(platform::window_shell::AppHandle& app, std::string_view address);

}  // namespace tarnwick::shell::about_window
