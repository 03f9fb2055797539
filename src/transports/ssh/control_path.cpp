/*
 * Prepares the private folder for control sockets and derives one socket path per alias inside it.
 * ensure_cm_dir does the file system work and reports trouble as text; decide_cm_dir turns that
 * text into a log line and an empty result. The optional folder then goes to control_for, which
 * touches no files. An empty optional at either stage means that ssh runs without connection
 * sharing, not that it fails.
 */
#include "src/transports/ssh/control_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "src/transports/ssh/fnv1a.hpp"
#include "src/transports/ssh/ssh_log.hpp"
#include "support/path.hpp"

namespace tarnwick::transports::ssh {
namespace {

std::string failure(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::generic_category().message(error);
}

bool plain_path_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == '_';
}

}  // namespace

support::Result<std::string, std::string> ensure_cm_dir(const std::string& cache_dir) {
  std::error_code error;
  std::filesystem::create_directories(cache_dir, error);
  if (error) return support::unexpected("cannot create " + cache_dir + ": " + error.message());

  std::string cm = support::path_join(cache_dir, "cm");
  // EEXIST passes here whatever the entry is; the checks below decide whether it can be used.
  if (::mkdir(cm.c_str(), 0700) != 0 && errno != EEXIST) {
    return support::unexpected(failure("cannot create", cm, errno));
  }
  struct stat status {};
  // lstat does not follow links, so a symlink named "cm" fails the directory test even when it
  // leads to a good folder.
  if (::lstat(cm.c_str(), &status) != 0) {
    return support::unexpected(failure("cannot read the status of", cm, errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    return support::unexpected(std::string("the ControlPath directory is not a directory"));
  }
  // Another account's folder could hold sockets that pose as our masters.
  if (status.st_uid != ::geteuid()) {
    return support::unexpected(std::string("the ControlPath directory is owned by another user"));
  }
  // The mask also covers the set-id and sticky bits, so 02700 is reset just like 0755.
  if ((status.st_mode & 07777) != 0700 && ::chmod(cm.c_str(), 0700) != 0) {
    return support::unexpected(failure("cannot restrict", cm, errno));
  }
  return cm;
}

std::optional<std::string> decide_cm_dir(const std::optional<std::string>& cache_dir) {
  if (!cache_dir) return std::nullopt;
  auto cm = ensure_cm_dir(*cache_dir);
  if (!cm) {
    ssh_log("connection sharing unavailable: " + cm.error());
    return std::nullopt;
  }
  return std::move(*cm);
}

std::optional<std::string> control_for(const std::optional<std::string>& cm_dir,
                                       std::string_view alias) {
  if (!cm_dir) return std::nullopt;
  std::string path = support::path_join(*cm_dir, fnv1a_64_hex(alias));
  // The digest takes 16 bytes and the separator one, which leaves 69 for the folder.
  if (path.size() > kMaxControlPathBytes) return std::nullopt;
  if (!std::all_of(path.begin(), path.end(), plain_path_byte)) return std::nullopt;
  return path;
}

}  // namespace tarnwick::transports::ssh
