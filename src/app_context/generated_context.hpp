#pragma once
// The application context the window shell is built from: the configuration embedded
// in the program, the package information, the windows the configuration declares and
// the pages' files (the page build's output folder). Built once, on the context thread.

#include <string>
#include <string_view>

#include "platform/window_shell/loopback_shell.hpp"
#include "support/result.hpp"

namespace tarnwick::app_context {

// The application configuration as JSON text.
std::string_view configuration_text();

// The context; an error text when the configuration cannot be read.
support::Result<platform::window_shell::ShellContext, std::string> build_context();

}  // namespace tarnwick::app_context
