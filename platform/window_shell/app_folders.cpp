/*
 * Works out the application's data, cache and runtime folders from four environment variables, and
 * makes a private folder when asked to. of_process copies the variables into a FolderEnvironment,
 * and the folder functions read that value alone, so the same input gives the same answer. Data
 * and cache share one rule, while the runtime folder falls back on the cache answer. Failures come
 * back as text.
 */
#include "platform/window_shell/app_folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tarnwick::platform::window_shell {
namespace {

// Copies the text out of the process environment. A variable set to nothing stays distinct from an
// unset one here; is_absolute then treats the two alike.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The checks run in this order because reading a value that is absent, or the front of an empty
// string, is undefined.
bool is_absolute(const std::optional<std::string>& value) {
  return value.has_value() && !value->empty() && value->front() == '/';
}

// `xdg`/tarnwick when the variable is absolute, else `home`/`under_home`/tarnwick.
FolderResult folder_by_rule(const std::optional<std::string>& xdg, std::string_view xdg_name,
                            const std::optional<std::string>& home,
                            const std::filesystem::path& under_home) {
  if (is_absolute(xdg)) return std::filesystem::path(*xdg) / "tarnwick";
  if (is_absolute(home)) return std::filesystem::path(*home) / under_home / "tarnwick";
  return support::unexpected("neither " + std::string(xdg_name) +
                             " nor HOME names an absolute folder");
}

}  // namespace

FolderEnvironment FolderEnvironment::of_process() {
  return FolderEnvironment{variable("XDG_DATA_HOME"), variable("XDG_CACHE_HOME"),
                           variable("XDG_RUNTIME_DIR"), variable("HOME")};
}

FolderResult app_data_dir_for(const FolderEnvironment& environment) {
  return folder_by_rule(environment.xdg_data_home, "XDG_DATA_HOME", environment.home,
                        std::filesystem::path(".local") / "share");
}

FolderResult app_cache_dir_for(const FolderEnvironment& environment) {
  return folder_by_rule(environment.xdg_cache_home, "XDG_CACHE_HOME", environment.home, ".cache");
}

FolderResult runtime_dir_for(const FolderEnvironment& environment) {
  if (is_absolute(environment.xdg_runtime_dir)) {
    return std::filesystem::path(*environment.xdg_runtime_dir) / "tarnwick";
  }
  // A relative runtime variable lands here too: "run/user/7" with a cache variable of "/c" gives
  // "/c/tarnwick/runtime". When this fails, the error names the cache variable and HOME, not
  // XDG_RUNTIME_DIR.
  auto cache = app_cache_dir_for(environment);
  if (!cache) return cache;
  return *cache / "runtime";
}

support::Result<void, std::string> create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  // Without a parent path nothing was created above, and ec is still clear.
  if (ec)
    return support::unexpected("could not create " + folder.parent_path().string() + ": " +
                               ec.message());
  // Only the last folder is made by mkdir, so that it has its narrow mode from the first moment;
  // the umask can only take bits away.
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  // Saved at once, since the stat below may overwrite errno.
  const int error = errno;
  struct stat info {};
  // stat follows symbolic links, so a link to a folder counts as an existing folder.
  if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return support::unexpected(
      "could not create " + folder.string() + ": " +
      (error == EEXIST ? std::string("a file is in the way") : std::string(std::strerror(error))));
}

}  // namespace tarnwick::platform::window_shell
