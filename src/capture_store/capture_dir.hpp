#pragma once
// Where the capture store keeps the PNG files it owns: the folder "captures" inside the
// per-application cache folder, resolved and created once at start-up; and the rule by
// which a stored path counts as a file directly inside it. Plain values; any thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tarnwick::platform::window_shell {
class AppHandle;
}

namespace tarnwick::capture_store {

inline constexpr std::string_view kCapturesSubtree = "captures";

// Why the capture folder could not be resolved.
struct CaptureDirError {
  enum class Kind { Resolve, Create };
  Kind kind = Kind::Resolve;
  std::string cause;  // the shell's or the file system's error

  std::string message() const;
};

struct CaptureDir {
  std::filesystem::path captures;    // the cache root joined with "captures"
  std::filesystem::path cache_root;  // the per-application cache folder

  // Asks the shell for the cache folder and creates "captures" (and any missing parent,
  // mode 0777 before the umask) inside it. Blocking.
  static support::Result<CaptureDir, CaptureDirError> resolve(
      const platform::window_shell::AppHandle& app);
  // The same for a cache folder already known.
  static support::Result<CaptureDir, CaptureDirError> in_cache_root(std::filesystem::path root);
};

// True when `path` is one ordinary file name: no separator apart from a trailing one, not
// absolute, not "." or "..", not empty.
bool is_capture_tree_name(std::string_view path);

}  // namespace tarnwick::capture_store
