/*
 * Puts one prefix on the toast module's lines, handing progress to stdout_line and failures to
 * support::diag.
 */
#include "src/windows/toast_log.hpp"

#include "src/windows/panel_log.hpp"
#include "support/fatal.hpp"

namespace tarnwick::windows::toast_window {
namespace {

constexpr std::string_view kToastPrefix = "[toast-window] ";

}  // namespace

void log(std::string_view text) { stdout_line(kToastPrefix, text); }

void warn(std::string_view text) { support::diag(text, kToastPrefix); }

}  // namespace tarnwick::windows::toast_window
