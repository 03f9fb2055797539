/*
 * Lists the pictures folder and then its direct subfolders through renderable_records, joining
 * everything into one undated, unsorted list. query and screenshot_location both ask
 * pictures_folder anew and keep nothing between calls.
 */
#include "src/screenshot_discovery/pictures_folder_source.hpp"

#include "src/screenshot_discovery/scan_directory.hpp"

namespace tarnwick::screenshot_discovery {

support::Result<std::vector<RawRecord>, DiscoveryError> PicturesFolderSource::query() const {
  const std::optional<std::filesystem::path> pictures = pictures_folder(environment_);
  if (!pictures) return support::unexpected(DiscoveryError{DiscoveryError::NoPicturesFolder{}});
  std::vector<RawRecord> records = renderable_records(*pictures);
  std::error_code ec;
  std::filesystem::directory_iterator entries(*pictures, ec);
  // A missing folder sets ec, so the loop is skipped and the result is an empty list, not an
  // error.
  for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    // A code of its own, so an entry whose kind cannot be read is skipped without ending the
    // listing.
    std::error_code kind_error;
    // This follows links, so a link to a folder is listed too.
    if (!entries->is_directory(kind_error)) continue;
    std::vector<RawRecord> inside = renderable_records(entries->path());
    records.insert(records.end(), std::make_move_iterator(inside.begin()),
                   std::make_move_iterator(inside.end()));
  }
  return records;
}

std::optional<std::filesystem::path> PicturesFolderSource::screenshot_location() const {
  const std::optional<std::filesystem::path> pictures = pictures_folder(environment_);
  if (!pictures) return std::nullopt;
  std::error_code ec;
  if (std::filesystem::is_directory(*pictures / "Screenshots", ec))
    return *pictures / "Screenshots";
  return pictures;
}

std::unique_ptr<ScreenshotSource> platform_source() {
  return std::make_unique<PicturesFolderSource>(DiscoveryEnvironment::of_process());
}

}  // namespace tarnwick::screenshot_discovery
