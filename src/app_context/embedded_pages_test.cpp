// The pages embedded in this build, as the program serves them: every entry
// decompresses, every script has its hash and nothing else has one, every file a page
// names is there (a missing one would be answered with index.html and break the page
// without a word), and every image is a PNG that decodes as 8-bit RGBA.
#include <gtest/gtest.h>

#include <set>

#include "platform/image/image_codec.hpp"
#include "src/app_context/asset_build/page_html.hpp"
#include "src/app_context/embedded_assets.hpp"
#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace tarnwick::app_context {

// Generated from testdata/pages by the build step (see CMakeLists.txt).
AssetTable fixture_asset_table();

namespace {

EmbeddedAssets embedded_store() {
  auto store = EmbeddedAssets::from_table(embedded_asset_table());
  if (!store) ADD_FAILURE() << store.error();
  return std::move(*store);
}

TEST(EmbeddedPages, EveryEntryDecompressesAndEveryScriptHasItsHashInOrder) {
  const EmbeddedAssets store = embedded_store();
  std::vector<std::string> expected_hashes;
  for (const auto& path : store.paths()) {
    auto bytes = store.exact(path);
    ASSERT_TRUE(bytes) << path << " does not decompress";
    EXPECT_FALSE(bytes->empty()) << path;
    if (path.ends_with(".js")) {
      const auto digest = support::sha256_digest(*bytes);
      expected_hashes.push_back("'sha256-" +
                                support::encode_base64(std::string_view(
                                    reinterpret_cast<const char*>(digest.data()), digest.size())) +
                                "'");
    }
  }
  const std::vector<std::string> hashes(store.script_hashes().begin(), store.script_hashes().end());
  EXPECT_EQ(hashes, expected_hashes);
  for (const auto& hash : hashes) EXPECT_EQ(hash.size(), 53u) << hash;
  EXPECT_FALSE(hashes.empty());
  EXPECT_TRUE(store.page_hashes("/index.html").empty());
}

TEST(EmbeddedPages, EveryFileAPageNamesIsInTheStoreAndNoPageHoldsInlineCode) {
  const EmbeddedAssets store = embedded_store();
  const auto paths = store.paths();
  const std::set<std::string_view> present(paths.begin(), paths.end());
  int pages = 0;
  for (const auto& path : paths) {
    if (!path.ends_with(".html")) continue;
    ++pages;
    const PageHtml page = read_page_html(path, *store.exact(path));
    EXPECT_TRUE(page.inline_content.empty()) << path;
    EXPECT_FALSE(page.named_files.empty()) << path << " loads nothing";
    for (const auto& named : page.named_files) {
      EXPECT_TRUE(present.contains(named)) << path << " names " << named;
    }
  }
  EXPECT_TRUE(present.contains("/index.html"));
  EXPECT_GE(pages, 2);
}

// The about page's 256 x 256 icon is one of these; the small page build of the tests has
// a PNG too.
TEST(EmbeddedPages, EveryPngDecodesAsEightBitRgba) {
  int checked = 0;
  int about_icons = 0;
  for (const AssetTable table : {embedded_asset_table(), fixture_asset_table()}) {
    auto store = EmbeddedAssets::from_table(table);
    ASSERT_TRUE(store) << store.error();
    for (const auto& path : store->paths()) {
      if (!path.ends_with(".png")) continue;
      ++checked;
      const std::string bytes = *store->exact(path);
      // IHDR: bit depth at byte 24, colour type at byte 25 (6: RGBA).
      ASSERT_GT(bytes.size(), 25u) << path;
      EXPECT_EQ(bytes[24], 8) << path;
      EXPECT_EQ(bytes[25], 6) << path;
      auto image = platform::image::decode_png(bytes);
      ASSERT_TRUE(image) << path;
      EXPECT_EQ(image->pixels.size(), std::size_t{image->width} * image->height * 4) << path;
      if (path.find("128x128@2x") != std::string_view::npos) {
        ++about_icons;
        EXPECT_EQ(image->width, 256u) << path;
        EXPECT_EQ(image->height, 256u) << path;
      }
    }
  }
  EXPECT_GE(checked, 1);
  EXPECT_EQ(about_icons, 1);
}

}  // namespace
}  // namespace tarnwick::app_context
