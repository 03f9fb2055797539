#pragma once
// Chooses the area-capture tool of this desktop session: grim with slurp under Wayland,
// maim under X11, in that order, from what is on PATH. The chosen command is one fixed
// shell script run with the staging file as its first argument and the tools' paths
// after it; it answers as the system capture tool would: a cancelled selection exits 0
// with no file and nothing on standard error, a tool failure exits non-zero with the
// tool's line on standard error (the status names the tool that failed), a capture exits
// 0 with the PNG written.
//
// The session's PATH, WAYLAND_DISPLAY and DISPLAY are passed in; only
// session_environment_of_process reads them, once, for the running application.
// Stateless; any thread.

#include <filesystem>
#include <string>

#include "src/capture/capture_command.hpp"

namespace tarnwick::capture {

struct SessionEnvironment {
  std::string path;             // PATH
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string display;          // DISPLAY
};

// The running application's own session.
SessionEnvironment session_environment_of_process();

namespace command {
CaptureCommand area_capture(const SessionEnvironment& session,
                            const std::filesystem::path& staging_file);
}  // namespace command

}  // namespace tarnwick::capture
