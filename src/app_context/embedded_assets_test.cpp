// The asset store on a small page build of its own (testdata/pages), embedded by the same
// build step as the program's pages: what each request serves, the fallbacks, entries
// that do not decompress, and the bytes and script hashes the build step stored.
#include "src/app_context/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "src/app_context/asset_build/brotli_compress.hpp"

namespace tarnwick::app_context {

// Generated from testdata/pages by the build step (see CMakeLists.txt).
AssetTable fixture_asset_table();

namespace {

const std::filesystem::path kFixturePages = TARNWICK_APP_CONTEXT_TESTDATA "/pages";

std::string fixture_file(const std::string& path) {
  std::ifstream in(kFixturePages / path.substr(1), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

EmbeddedAssets fixture_store() {
  auto store = EmbeddedAssets::from_table(fixture_asset_table());
  if (!store) ADD_FAILURE() << store.error();
  return std::move(*store);
}

TEST(EmbeddedAssets, ARequestServesItsFileOrTheFallbacksInOrder) {
  struct Case {
    const char* request;
    const char* served;  // the file whose bytes come back
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/", "/index.html", "text/html; charset=utf-8"},
      // An empty path means the start page.
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/settings", "/settings.html", "text/html; charset=utf-8"},
      {"/settings/", "/settings.html", "text/html; charset=utf-8"},
      {"/spikes/hud-a11y", "/spikes/hud-a11y/index.html", "text/html; charset=utf-8"},
      {"/spikes/hud-a11y/", "/spikes/hud-a11y/index.html", "text/html; charset=utf-8"},
      // Page addresses carry parameters and the window key.
      {"/spikes/hud-a11y/index.html?delay=9000#token=ab", "/spikes/hud-a11y/index.html",
       "text/html; charset=utf-8"},
      {"/assets/index-Aa11Bb22.js", "/assets/index-Aa11Bb22.js", "text/javascript; charset=utf-8"},
      {"/assets/shared-Cc33Dd44.css", "/assets/shared-Cc33Dd44.css", "text/css; charset=utf-8"},
      {"/assets/logo-Kk11Ll22.svg", "/assets/logo-Kk11Ll22.svg", "image/svg+xml"},
      {"/assets/pixel-Gg77Hh88.png", "/assets/pixel-Gg77Hh88.png", "image/png"},
      {"/%61ssets/pixel%2DGg77Hh88.png", "/assets/pixel-Gg77Hh88.png", "image/png"},
      // Only one trailing "/" is dropped.
      {"/settings//", "/index.html", "text/html; charset=utf-8"},
      {"/no-such-page", "/index.html", "text/html; charset=utf-8"},
      {"/assets/missing.js", "/index.html", "text/html; charset=utf-8"},
      {"/../index.html", "/index.html", "text/html; charset=utf-8"},
      {"/%zz", "/index.html", "text/html; charset=utf-8"},
  };
  const EmbeddedAssets store = fixture_store();
  for (const Case& c : cases) {
    auto asset = store.lookup(c.request);
    ASSERT_TRUE(asset) << c.request;
    EXPECT_EQ(asset->bytes, fixture_file(c.served)) << c.request;
    EXPECT_EQ(asset->content_type, c.type) << c.request;
  }
}

TEST(EmbeddedAssets, AnEntryThatDoesNotDecompressCountsAsMissing) {
  const std::string index = *brotli_compress("<p>start</p>");
  const std::string good = *brotli_compress("<p>good</p>");
  const std::string cut = good.substr(0, good.size() - 1);
  const std::string trailing = good + "x";
  const AssetEntry entries[] = {
      {"/index.html", index},     {"/broken.html", "not brotli at all"},
      {"/cut.html", cut},         {"/trailing.html", trailing},
      {"/good/index.html", good},
  };
  auto store = EmbeddedAssets::from_table({entries, {}, {}});
  ASSERT_TRUE(store) << store.error();
  for (const char* path : {"/broken.html", "/cut.html", "/trailing.html"}) {
    EXPECT_EQ(store->exact(path), std::nullopt) << path;
  }
  for (const char* request : {"/broken.html", "/broken", "/cut", "/trailing.html"}) {
    EXPECT_EQ(store->lookup(request)->bytes, "<p>start</p>") << request;
  }
  EXPECT_EQ(store->lookup("/good")->bytes, "<p>good</p>");
}

TEST(EmbeddedAssets, ATableWithoutTheLastFallbackOrWithAPathTwiceIsRefused) {
  const std::string page = *brotli_compress("x");
  const AssetEntry no_index[] = {{"/about.html", page}};
  const AssetEntry twice[] = {{"/index.html", page}, {"/index.html", page}};
  EXPECT_EQ(EmbeddedAssets::from_table({no_index, {}, {}}).error(),
            "the asset table holds no /index.html");
  EXPECT_EQ(EmbeddedAssets::from_table({twice, {}, {}}).error(),
            "the asset table holds /index.html twice");
}

// What the build step stored is byte for byte the page build, even for bytes a C++
// string literal treats specially, and every script's hash is in the files' order.
TEST(EmbeddedAssets, TheBuildStepStoresEveryFileAndHashesEveryScriptInPathOrder) {
  const EmbeddedAssets store = fixture_store();
  std::vector<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixturePages)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + entry.path().lexically_relative(kFixturePages).generic_string();
    if (path != "/.page-build-complete") on_disk.push_back(path);
  }
  std::sort(on_disk.begin(), on_disk.end());
  const auto stored = store.paths();
  EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.end()), on_disk);
  for (const auto& path : on_disk) EXPECT_EQ(store.exact(path), fixture_file(path)) << path;

  // openssl dgst -sha256 -binary FILE | base64, for each script in path order.
  const std::vector<std::string_view> hashes(store.script_hashes().begin(),
                                             store.script_hashes().end());
  EXPECT_EQ(hashes, (std::vector<std::string_view>{
                        "'sha256-Xl4/H8/62B9AxHnaDkhj4Z/g1CteW6QKg0d+hlnIZNs='",
                        "'sha256-Idetnf4B51+WrvCY6tGjHsWg4SNYogzWmWbtm3KIz6A='",
                        "'sha256-2WUFjbzjrE47Qw8KHz8b42hRj+2KQ+mQ6HQjJG+2Hu0='",
                    }));
  EXPECT_TRUE(store.page_hashes("/index.html").empty());
}

}  // namespace
}  // namespace tarnwick::app_context
