#pragma once
// The asset store's description as the build step generates it from the page build: the
// files with their Brotli-compressed bytes, the script hashes in the order the build step
// met the scripts, and the inline-content hashes of each page (none: pages hold no inline
// script or style). Constant data in the executable; safe to read from any thread.

#include <span>
#include <string_view>

namespace tarnwick::app_context {

struct AssetEntry {
  std::string_view path;    // "/index.html", "/assets/app-1a2b3c4d.js"
  std::string_view brotli;  // the file's bytes, compressed
};

struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;
  std::span<const PageHashes> page_hashes;
};

// The pages of this build (generated into a translation unit of its own, linked into the
// program).
AssetTable embedded_asset_table();

}  // namespace tarnwick::app_context
