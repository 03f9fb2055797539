#pragma once
// The run's diagnostic log: standard error (descriptor 2) is turned into a pipe whose one
// reader thread echoes every byte to the initial standard error and, while the level is
// standard, stores each line redacted in a file of the cache folder "diagnostic-logs".
// Installed once by setup, right after the settings are read; finished as the last step
// of exit. Everything else in the process keeps writing to descriptor 2 as before.

#include <chrono>
#include <memory>

#include "core/model/settings/settings_enumerations.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/diagnostic_log/level_cell.hpp"

namespace tarnwick::diagnostic_log {

// How long exit (and a fatal stop) waits for the reader to store what is left.
inline constexpr std::chrono::milliseconds kFinishWait{250};

struct ReaderLink;

// The managed state that finishing reaches the reader through. Only the first finish
// acts. Any thread.
class DiagnosticLog {
 public:
  explicit DiagnosticLog(std::shared_ptr<ReaderLink> link) : link_(std::move(link)) {}
  const std::shared_ptr<ReaderLink>& link() const { return link_; }

 private:
  std::shared_ptr<ReaderLink> link_;
};

// Installs the log and returns the level cell, which exists even when the log could not
// be started (then standard error stays as it was and one line says so). Call once.
std::shared_ptr<LevelCell> install_for_app(platform::window_shell::AppHandle& app,
                                           core::DiagnosticLogLevel level);

// Puts the initial standard error back on descriptor 2, so the reader reaches the end of
// the pipe, and waits up to 250 ms for it to store what it has. Later calls do nothing.
void finish_on_exit(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::diagnostic_log
