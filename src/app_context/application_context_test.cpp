// The context the program is built from: the stored document and the values the running
// program takes from it, the package information, the members that stay empty, the same
// context whatever is on disk, the about window's copyright, and the window icon.
#include "src/app_context/application_context.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "src/app_context/window_icon.hpp"
#include "src/shell/about_window.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::app_context {
namespace {

ApplicationContext built() {
  auto context = build_context(embedded_asset_table());
  if (!context) ADD_FAILURE() << context.error();
  return std::move(*context);
}

TEST(ApplicationContext, TheStoredDocumentKeepsItsKeysInOrderAndTheProjectsVersion) {
  auto document = support::parse_json(configuration_text());
  ASSERT_TRUE(document) << document.error().describe();
  // Keys go into a vector, not a set, so the comparison below also fails when two of them change
  // places.
  std::vector<std::string> keys;
  for (const auto& [key, value] : document->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "productName", "version", "identifier",
                                            "build", "app", "bundle", "plugins"}));
  EXPECT_EQ((*document)["version"], TARNWICK_PROJECT_VERSION);
  // Comparing the compact text checks the keys, their order and the values at once, so an added or
  // moved key in this section fails too.
  EXPECT_EQ(support::to_compact_json((*document)["app"]),
            R"({"macOSPrivateApi":true,"windows":[{"label":"main","title":"tarnwick","width":800,)"
            R"("height":600,"visible":false}],"security":{"csp":null}})");
  EXPECT_EQ(support::to_compact_json((*document)["plugins"]),
            R"({"updater":{"pubkey":"","endpoints":[]}})");
  EXPECT_TRUE(configuration_text().ends_with("}\n"));
}

TEST(ApplicationContext, HoldsTheRunningConfigurationPackageAndNoOtherIcons) {
  const ApplicationContext context = built();
  const RunningConfiguration& configuration = context.configuration;
  EXPECT_EQ(configuration.product_name, "Tarnwick");
  EXPECT_EQ(configuration.version, TARNWICK_PROJECT_VERSION);
  EXPECT_EQ(configuration.identifier, "io.orvane.tarnwick");
  EXPECT_EQ(configuration.dev_url, "http://localhost:5173/");
  EXPECT_EQ(configuration.frontend_dist, "../dist");
  EXPECT_TRUE(configuration.macos_private_api);
  // The size is asserted, not just expected, because the next line takes element 0 and would read
  // past an empty vector.
  ASSERT_EQ(configuration.windows.size(), 1u);
  const auto& main = configuration.windows[0];
  EXPECT_EQ(main.label, "main");
  // The stored window entry has no key for a page, so index.html is filled in while the context is
  // built.
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "tarnwick");
  EXPECT_EQ(main.inner_width, 800);
  EXPECT_EQ(main.inner_height, 600);
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(configuration.csp, std::nullopt);
  EXPECT_TRUE(configuration.bundle.active);
  EXPECT_EQ(configuration.bundle.targets, "all");
  EXPECT_EQ(
      configuration.bundle.icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  ASSERT_EQ(configuration.plugins.size(), 1u);
  EXPECT_EQ(support::to_compact_json(configuration.plugins.at("updater")),
            R"({"pubkey":"","endpoints":[]})");

  EXPECT_EQ(context.package.name, "Tarnwick");
  EXPECT_EQ(context.package.version, TARNWICK_PROJECT_VERSION);
  EXPECT_EQ(context.package.authors, std::vector<std::string>{"you"});
  EXPECT_FALSE(context.package.description.empty());
  EXPECT_EQ(context.package.program_name, "tarnwick");

  EXPECT_EQ(context.application_icon, std::nullopt);
  EXPECT_EQ(context.menu_bar_icon, std::nullopt);
  EXPECT_TRUE(context.plugin_scripts.empty());
  EXPECT_EQ(context.default_window_icon.pixels.size(), 4096u);
  ASSERT_NE(context.assets, nullptr);

  const auto shell = context.shell_context();
  EXPECT_EQ(shell.package.name, "Tarnwick");
  EXPECT_EQ(shell.package.version, TARNWICK_PROJECT_VERSION);
  ASSERT_EQ(shell.windows.size(), 1u);
  EXPECT_EQ(shell.windows[0].label, "main");
  EXPECT_FALSE(shell.windows[0].visible);
  // Comparing the pointers shows that the shell shares the context's own table rather than holding
  // an equal one.
  EXPECT_EQ(shell.assets, context.assets);
  EXPECT_EQ(shell.configuration, configuration_text());
  // The shell checks pages' calls against the context's own authority.
  ASSERT_NE(context.permission_authority, nullptr);
  // Two null pointers would also compare equal, so the check for null has to come first; it also
  // guards the call through the pointer below.
  EXPECT_EQ(shell.permissions, context.permission_authority);
  EXPECT_EQ(context.permission_authority->catalogue().modules().size(), 15u);
}

// Nothing of the context comes from the data or cache folders: with them missing the
// context is the same.
TEST(ApplicationContext, IsTheSameWithNoDataOnDisk) {
  const ApplicationContext first = built();
  const char* saved_data = std::getenv("XDG_DATA_HOME");
  const char* saved_cache = std::getenv("XDG_CACHE_HOME");
  // The values are copied before setenv runs, since it may invalidate what getenv returned. The
  // pointers still tell whether a variable was set, because an unset one and an empty one both
  // give an empty copy.
  const std::string data = saved_data ? saved_data : "";
  const std::string cache = saved_cache ? saved_cache : "";
  ::setenv("XDG_DATA_HOME", "/nonexistent/tarnwick-data", 1);
  ::setenv("XDG_CACHE_HOME", "/nonexistent/tarnwick-cache", 1);
  const ApplicationContext second = built();
  // The old environment is put back straight after the second build, for the tests that run later
  // in this process. A variable that was unset is removed again, as an empty value would be a
  // different state.
  saved_data ? ::setenv("XDG_DATA_HOME", data.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  saved_cache ? ::setenv("XDG_CACHE_HOME", cache.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");

  EXPECT_EQ(second.configuration.windows.size(), first.configuration.windows.size());
  EXPECT_EQ(second.configuration.identifier, first.configuration.identifier);
  EXPECT_EQ(second.package.version, first.package.version);
  EXPECT_EQ(second.default_window_icon.pixels, first.default_window_icon.pixels);
  // With equal path lists, a walk over the first table's paths reaches the second's files as well.
  const auto paths = first.assets->paths();
  EXPECT_EQ(second.assets->paths(), paths);
  for (const auto& path : paths) EXPECT_EQ(second.assets->exact(path), first.assets->exact(path));
}

// The running configuration holds no copyright line; the about window reads it from the
// stored document.
TEST(ApplicationContext, TheAboutWindowReadsTheCopyrightFromTheStoredDocument) {
  const ApplicationContext context = built();
  const auto payload =
      shell::about_window::about_payload(context.shell_context().package, configuration_text());
  EXPECT_EQ(support::to_compact_json(payload),
            R"({"copyright":"© 2026 The Tarnwick authors","name":"Tarnwick","version":")" +
                std::string(TARNWICK_PROJECT_VERSION) + R"("})");
}

TEST(WindowIcon, IsTheMarkOnACreamTileInsideATransparentMargin) {
  const auto icon = default_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.pixels.size(), 4096u);
  struct Pixel {
    int red, green, blue, alpha;
  };
  auto at = [&](int x, int y) {
    // Rows follow one another, four bytes to a pixel: (2, 16) starts at (16 * 32 + 2) * 4 = 2056,
    // and the last pixel ends at byte 4095. The size asserted above keeps coordinates from 0 to 31
    // in range.
    const std::size_t i = (static_cast<std::size_t>(y) * 32 + x) * 4;
    return Pixel{icon.pixels[i], icon.pixels[i + 1], icon.pixels[i + 2], icon.pixels[i + 3]};
  };
  // The three colour tests cannot overlap: dark needs red below 64 where the others need over 200,
  // and cream needs blue above 180 where red-orange needs it below 80. Each also demands full
  // opacity, so a partly transparent pixel counts as none of them.
  auto dark = [](Pixel p) { return p.alpha == 255 && p.red < 64 && p.green < 64 && p.blue < 64; };
  auto cream = [](Pixel p) {
    return p.alpha == 255 && p.red > 220 && p.green > 210 && p.blue > 180 && p.red >= p.blue;
  };
  auto red_orange = [](Pixel p) {
    return p.alpha == 255 && p.red > 200 && p.green > 40 && p.green < 130 && p.blue < 80;
  };
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // The margin is two pixels wide, which leaves columns and rows 2 to 29 for the tile.
      const bool margin = x < 2 || y < 2 || x > 29 || y > 29;
      if (margin) {
        EXPECT_EQ(at(x, y).alpha, 0) << x << "," << y;
      }
    }
  }
  // Rounded corners: the tile's corner pixel is cut away, its edges are not.
  EXPECT_EQ(at(2, 2).alpha, 0);
  EXPECT_EQ(at(29, 29).alpha, 0);
  EXPECT_TRUE(cream(at(2, 16)));
  EXPECT_TRUE(cream(at(16, 2)));
  EXPECT_TRUE(cream(at(16, 16)));

  // Each mark is two pixels thick along both arms, and the corner inside it is tile.
  struct Mark {
    const char* corner;
    int x, y;    // the mark's outer corner pixel
    int dx, dy;  // towards the middle
  };
  // The steps point inwards from the outer corner, so one loop serves the three orientations. For
  // the top right mark dx is -1, and the arm runs from x 25 down to 18.
  const Mark marks[] = {
      {"top left", 6, 6, 1, 1}, {"top right", 25, 6, -1, 1}, {"bottom left", 6, 25, 1, -1}};
  for (const Mark& m : marks) {
    for (int along = 0; along < 8; ++along) {
      for (int across = 0; across < 2; ++across) {
        // The first check walks the horizontal arm, the second swaps the two offsets for the
        // vertical one; both cover the 2 by 2 corner.
        EXPECT_TRUE(dark(at(m.x + along * m.dx, m.y + across * m.dy))) << m.corner;
        EXPECT_TRUE(dark(at(m.x + across * m.dx, m.y + along * m.dy))) << m.corner;
      }
    }
    EXPECT_TRUE(cream(at(m.x + 3 * m.dx, m.y + 3 * m.dy))) << m.corner;
    // Two steps inwards is the first pixel clear of both arms, (8, 8) for the top left mark.
    EXPECT_TRUE(cream(at(m.x + 2 * m.dx, m.y + 2 * m.dy))) << m.corner;
  }
  // The fourth corner has the square instead of a mark.
  int square = 0;
  int dark_pixels = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (red_orange(at(x, y))) {
        ++square;
        // The box is 6 by 6, so no red-orange outside it together with the count of 36 below means
        // it is filled without a gap.
        EXPECT_TRUE(x >= 20 && x <= 25 && y >= 20 && y <= 25) << x << "," << y;
      }
      if (dark(at(x, y))) {
        ++dark_pixels;
        EXPECT_FALSE(x >= 16 && y >= 16)
            << "a mark in the bottom-right corner at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(square, 36);
  // One mark has an 8 by 2 arm and another that adds 6 by 2 beyond the shared corner: 16 + 12 =
  // 28, and three make 84. As the loop over the marks found those pixels dark, the exact total
  // rules out stray ones elsewhere.
  EXPECT_EQ(dark_pixels, 3 * (8 * 2 + 6 * 2));
}

}  // namespace
}  // namespace tarnwick::app_context
