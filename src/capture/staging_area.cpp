#include "src/capture/staging_area.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tarnwick::capture {

support::Result<void, std::error_code> StagingArea::create() const {
  // Each missing level is made 0700 (not through create_directories, which would use
  // the umask's mode): the folder holds the user's screen.
  std::filesystem::path built;
  for (const auto& part : folder_) {
    built /= part;
    if (mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      return support::unexpected(std::error_code(errno, std::generic_category()));
    }
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder_, error)) {
    return support::unexpected(error ? error : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

support::Result<void, std::error_code> StagingArea::clear() const {
  const std::filesystem::path path = file();
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  std::error_code first(errno, std::generic_category());
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (!error) return {};
  return support::unexpected(first);
}

}  // namespace tarnwick::capture
