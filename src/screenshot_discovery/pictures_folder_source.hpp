#pragma once
// The Linux source. Linux has no screenshot index and marks no file as a screen capture,
// so the pictures folder stands for the index: the query lists every renderable file in
// it and in each of its direct subfolders (GNOME saves into a "Screenshots" subfolder
// whose name it translates; KDE's Spectacle saves into the pictures folder itself), the
// folder always counts as indexed, and its location is the "Screenshots" subfolder, else
// the pictures folder. A missing folder is no screenshots, never a failed query; a folder
// that cannot even be named (no HOME) fails the query as NoPicturesFolder. Blocking; any
// thread.

#include <memory>

#include "src/screenshot_discovery/screenshot_source.hpp"
#include "src/screenshot_discovery/user_dirs.hpp"

namespace tarnwick::screenshot_discovery {

class PicturesFolderSource final : public ScreenshotSource {
 public:
  explicit PicturesFolderSource(DiscoveryEnvironment environment,
                                FileInspector inspect = read_file_facts)
      : ScreenshotSource(std::move(inspect)), environment_(std::move(environment)) {}

  // Records without a date; fails only when the pictures folder cannot be named.
  support::Result<std::vector<RawRecord>, DiscoveryError> query() const override;
  IndexState index_state() const override { return IndexState::Indexing; }
  std::optional<std::filesystem::path> screenshot_location() const override;

 private:
  DiscoveryEnvironment environment_;
};

// The source of this platform, over the process's environment as it is now.
std::unique_ptr<ScreenshotSource> platform_source();

}  // namespace tarnwick::screenshot_discovery
