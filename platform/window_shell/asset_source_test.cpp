/*
 * Checks the folder lookup against real files and links in a temporary folder. The served folder,
 * "pages", sits inside a larger one that also holds a secret file, so a path that escapes would
 * find something to serve. A table pairs URL paths with the expected bytes or none, and content
 * types are checked last.
 */
#include "platform/window_shell/asset_source.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/test_folder.hpp"

namespace tarnwick::platform::window_shell {
namespace {

struct AssetCase {
  const char* why;
  const char* url_path;
  std::optional<std::string> bytes;  // none: nothing is served
};

// The server hands a browser's request path to the lookup as it came: only files inside
// the page folder may ever be served.
TEST(FolderAssetsTest, ServesFilesOfTheFolderAndNothingOutsideIt) {
  support::TestFolder outside;
  outside.write("secret.txt", "secret");
  outside.write("pages/index.html", "index");
  outside.write("pages/assets/app.js", "app");
  outside.write("pages/a b.css", "spaced");
  // Opening this folder for reading succeeds; the lookup gives none because the read then fails.
  std::filesystem::create_directory(outside.path() / "pages" / "empty");
  // Asserted, since without the links their cases would find nothing for the wrong reason and
  // still pass.
  ASSERT_EQ(::symlink((outside.path() / "secret.txt").c_str(),
                      (outside.path() / "pages" / "link.txt").c_str()),
            0);
  // This link stands in the middle of a path, where "/up/secret.txt" has no ".." for the text
  // check to catch.
  ASSERT_EQ(::symlink(outside.path().c_str(), (outside.path() / "pages" / "up").c_str()), 0);
  const FolderAssets assets(outside.path() / "pages");

  const AssetCase cases[] = {
      {"the root is the index page", "/", "index"},
      {"a file in a subfolder", "/assets/app.js", "app"},
      {"the query and the fragment are not part of the path", "/assets/app.js?v=1#x", "app"},
      {"a percent-encoded name is decoded", "/a%20b.css", "spaced"},
      {"a missing file", "/absent.html", std::nullopt},
      {"a folder is not a file", "/empty", std::nullopt},
      {"a parent segment", "/../secret.txt", std::nullopt},
      {"a parent segment, percent-encoded", "/%2e%2e/secret.txt", std::nullopt},
      {"a parent segment behind an encoded slash", "/assets%2F..%2F..%2Fsecret.txt", std::nullopt},
      {"a link to a file outside", "/link.txt", std::nullopt},
      {"a link to a folder outside", "/up/secret.txt", std::nullopt},
      {"an empty segment", "/assets//app.js", std::nullopt},
      {"a NUL byte", "/index.html%00.js", std::nullopt},
      {"a broken escape", "/index.html%2", std::nullopt},
      {"not a path", "index.html", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto asset = assets.lookup(c.url_path);
    // A mismatch ends the test here, so the lookups dereferenced after the loop have already been
    // seen to succeed.
    ASSERT_EQ(asset.has_value(), c.bytes.has_value());
    if (asset) {
      EXPECT_EQ(asset->bytes, *c.bytes);
    }
  }
  EXPECT_EQ(assets.lookup("/assets/app.js")->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(assets.lookup("/")->content_type, "text/html; charset=utf-8");
}

}  // namespace
}  // namespace tarnwick::platform::window_shell
