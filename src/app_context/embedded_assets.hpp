#pragma once
// The asset store: every file of the page build, Brotli-compressed inside the executable,
// served to the loopback shell by URL path. Each request decompresses its one file in
// full (libbrotlidec); nothing is cached. Unknown paths fall back to "/index.html", which
// the store always holds. Immutable after construction: safe from any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/window_shell/asset_source.hpp"
#include "src/app_context/asset_table.hpp"
#include "support/result.hpp"

namespace tarnwick::app_context {

class EmbeddedAssets final : public platform::window_shell::AssetSource {
 public:
  // Refuses a table without "/index.html" (the last fallback) or with a path twice.
  static support::Result<EmbeddedAssets, std::string> from_table(AssetTable table);

  // The file of a request: the path without query or fragment, one trailing "/" dropped,
  // percent-escapes decoded; empty means "index.html". Looked up with a leading "/" as
  // it is, then with ".html" added, then with "/index.html" added, then "/index.html"
  // itself. An entry that does not decompress counts as missing.
  std::optional<platform::window_shell::Asset> lookup(std::string_view url_path) const override;

  // The decompressed bytes of the entry with exactly this path ("/about.html").
  std::optional<std::string> exact(std::string_view path) const;

  // Every path, in the table's order.
  std::vector<std::string_view> paths() const;
  // The hash of every script, in the order the build step met them. Kept, not applied:
  // the shell's own policy allows scripts from its origin only.
  std::span<const std::string_view> script_hashes() const { return table_.script_hashes; }
  // The inline-content hashes of a page: none for every page of ours.
  std::span<const std::string_view> page_hashes(std::string_view page) const;

 private:
  explicit EmbeddedAssets(AssetTable table) : table_(table) {}

  AssetTable table_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace tarnwick::app_context
