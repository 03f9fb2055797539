#pragma once
// Showing one file in the user's file manager, and the checks a path from a recovery
// notice passes before it is shown. The file manager is asked through the freedesktop
// FileManager1 "ShowItems" call on the session bus (gdbus through the command runner);
// without a session bus, or when that call fails, the file's folder is opened with the
// window shell's default program instead. The child programs run on the calling
// command thread, never on the main thread, whose event loop must not wait for them.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/window_shell/app_handle.hpp"
#include "support/result.hpp"

namespace tarnwick::commands::reveal {

struct RevealError {
  enum class Kind {
    Gone,
    Outside,
    NotBackup,
    Unpassable,
    NoDataFolder,
    MainThreadMissed,
    NotShown,  // neither the file manager nor the folder's default program answered
  };
  Kind kind = Kind::Gone;
  std::string path;  // NotShown: the file that was to be shown

  bool operator==(const RevealError&) const = default;
};

// The sentences the user reads; each ends with its own full stop.
std::string reveal_error_text(const RevealError& error);

// NotShown's two sentences apart, for an error that keeps what happened and what the
// user can do in fields of their own.
std::string not_shown_message(std::string_view path);
inline constexpr std::string_view kNotShownAction = "Open that folder yourself to find the file.";

// How this run reaches the file manager. Tests manage their own value in the
// application; otherwise the process's own session is used.
struct FileManagerSeams {
  std::string gdbus = "gdbus";
  // Whether the desktop session has a message bus to call.
  bool session_bus = false;
  std::chrono::nanoseconds deadline = std::chrono::seconds(5);

  // The bus of this process's session: DBUS_SESSION_BUS_ADDRESS, or the user bus
  // socket in XDG_RUNTIME_DIR.
  static FileManagerSeams of_process();
};

// "file://" and the path with every byte but the unreserved ones and "/" percent-encoded,
// so that the URI is also a safe element of the GVariant list gdbus parses.
std::string file_uri(std::string_view path);

// Shows `path` selected in the file manager. Refuses a path that is not UTF-8 and a call
// from the main thread.
support::Result<void, RevealError> reveal_in_finder(platform::window_shell::AppHandle& app,
                                                    const std::filesystem::path& path,
                                                    const FileManagerSeams& seams);

// reveal_in_finder with the seams the application manages, else the process's own.
support::Result<void, RevealError> reveal_validated_path(platform::window_shell::AppHandle& app,
                                                         const std::filesystem::path& path);

// The canonical form of `requested` when it names a regular ".bak" file inside the data
// folder `data_dir` (compared component by component, after every link is resolved).
support::Result<std::string, RevealError> validate_backup_path(
    const std::filesystem::path& requested, const std::filesystem::path& data_dir);

}  // namespace tarnwick::commands::reveal
