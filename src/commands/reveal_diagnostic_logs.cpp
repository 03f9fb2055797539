/*
 * Finds the diagnostic-log folder, makes sure it exists as a real directory, and passes it to a
 * reveal function. That function is a parameter, so the checks do not depend on how the folder is
 * shown; the registered command supplies one built on reveal_validated_path. Every failure gives
 * the same storage error.
 */
#include "src/commands/reveal_diagnostic_logs.hpp"

#include <sys/stat.h>

#include "platform/window_shell/app_folders.hpp"
#include "src/commands/reveal.hpp"
#include "src/diagnostic_log/app_paths.hpp"

namespace tarnwick::commands {
namespace {

shell::AppError could_not_show() {
  return {shell::AppErrorCategory::Storage, "Tarnwick could not show its diagnostic logs.",
          "Try again. The folder shown above is where the logs are kept."};
}

}  // namespace

support::Result<void, shell::AppError> reveal_diagnostic_logs(
    platform::window_shell::AppHandle& app, const RevealFolder& reveal) {
  const auto paths = diagnostic_log::app_paths(app);
  if (!paths) return support::unexpected(could_not_show());
  // Must come before the lstat below, which would otherwise refuse a log folder that had not been
  // made yet.
  if (!platform::window_shell::create_private_folder(paths->log_dir)) {
    return support::unexpected(could_not_show());
  }
  struct stat info {};
  // lstat looks at the entry itself: a link to a directory reports as a link, fails S_ISDIR and is
  // refused, where stat would have followed it.
  if (::lstat(paths->log_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return support::unexpected(could_not_show());
  }
  if (!reveal(app, paths->log_dir)) return support::unexpected(could_not_show());
  return {};
}

void register_reveal_diagnostic_logs(shell::CommandBodies& bodies) {
  bodies.add(
      "reveal_diagnostic_logs", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        return [&app = input.app] {
          auto revealed = reveal_diagnostic_logs(
              app, [](platform::window_shell::AppHandle& shell, const std::filesystem::path& dir) {
                // The kind of RevealError is dropped here, since the user gets one message for all
                // of them.
                return reveal::reveal_validated_path(shell, dir).has_value();
              });
          if (!revealed) return shell::CommandReply::error(std::move(revealed).error());
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
