/*
 * Writes the HUD's log lines and warnings under one shared prefix, through stdout_line and
 * support::diag respectively, keeping no state.
 */
#include "src/windows/hud_log.hpp"

#include "src/windows/panel_log.hpp"
#include "support/fatal.hpp"

namespace tarnwick::windows::hud_window {
namespace {

constexpr std::string_view kPrefix = "[hud-window] ";

}  // namespace

void log(std::string_view text) { stdout_line(kPrefix, text); }

void warn(std::string_view text) { support::diag(text, kPrefix); }

}  // namespace tarnwick::windows::hud_window
