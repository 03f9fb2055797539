#pragma once
// Where the pages' files come from: a lookup by URL path. The loopback shell serves
// what it finds and nothing else. Implementations are safe to use from several threads.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform::window_shell {

struct Asset {
  std::string bytes;
  std::string content_type;
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The file for a URL path ("/", "/settings.html", "/assets/x.js"); none when absent.
  virtual std::optional<Asset> lookup(std::string_view url_path) const = 0;
};

// The files of a folder (the page build's output). A path is percent-decoded; "/" is
// "/index.html"; a path with an empty, "." or ".." segment, a NUL byte, or one that
// leads through a symbolic link, finds nothing.
class FolderAssets final : public AssetSource {
 public:
  explicit FolderAssets(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<Asset> lookup(std::string_view url_path) const override;

 private:
  std::filesystem::path root_;
};

// The content type for a file name, by its extension.
std::string content_type_for(std::string_view file_name);

}  // namespace tarnwick::platform::window_shell
