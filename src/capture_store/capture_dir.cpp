/*
 * Settles where captures live and which stored paths may name a file there. resolve gets the cache
 * root from the application handle and hands it to in_cache_root, which creates the folder; the
 * error's kind tells which of the two steps failed.
 */
#include "src/capture_store/capture_dir.hpp"

#include <system_error>

#include "platform/window_shell/app_handle.hpp"
#include "support/path.hpp"

namespace tarnwick::capture_store {

std::string CaptureDirError::message() const {
  switch (kind) {
    case Kind::Resolve:
      return "the capture directory could not be resolved: " + cause;
    case Kind::Create:
      return "the capture directory could not be created: " + cause;
  }
  return cause;
}

support::Result<CaptureDir, CaptureDirError> CaptureDir::resolve(
    const platform::window_shell::AppHandle& app) {
  auto root = app.app_cache_dir();
  if (!root)
    return support::unexpected(CaptureDirError{CaptureDirError::Kind::Resolve, root.error()});
  return in_cache_root(std::move(root).value());
}

support::Result<CaptureDir, CaptureDirError> CaptureDir::in_cache_root(std::filesystem::path root) {
  CaptureDir dir{root / kCapturesSubtree, root};
  std::error_code error;
  std::filesystem::create_directories(dir.captures, error);
  if (error) {
    return support::unexpected(CaptureDirError{CaptureDirError::Kind::Create, error.message()});
  }
  return dir;
}

bool is_capture_tree_name(std::string_view path) {
  // The size test comes first, so components[0] is not read from an empty list. "sub/x.png" has
  // two components and is refused.
  const auto components = support::path_components(path);
  return components.size() == 1 && components[0] != "/" && components[0] != "." &&
         components[0] != "..";
}

}  // namespace tarnwick::capture_store
