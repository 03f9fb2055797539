/*
 * Turns a JSON text compiled into the program into the context for the window shell. build_context
 * parses it, adds one window for each entry under "app" and "windows", and attaches the page
 * folder as the asset source.
 */
#include "src/app_context/generated_context.hpp"

#include <filesystem>
#include <memory>

#include "support/fatal.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::app_context {
namespace {

// The version macro is pasted between raw literals, so it must be a string literal whose text
// needs no JSON escaping.
constexpr std::string_view kConfiguration =
    R"({"productName":"Tarnwick","version":")" TARNWICK_VERSION R"(",)"
    R"("app":{"windows":[{"label":"main","title":"tarnwick","width":800,"height":600,)"
    R"("visible":false}]},)"
    R"("bundle":{"copyright":"© 2026 The Tarnwick authors"}})";

}  // namespace

std::string_view configuration_text() { return kConfiguration; }

support::Result<platform::window_shell::ShellContext, std::string> build_context() {
  auto configuration = support::parse_json(kConfiguration);
  if (!configuration) {
    return support::unexpected("the configuration does not parse: " +
                               configuration.error().describe());
  }
  platform::window_shell::ShellContext context;
  context.configuration = std::string(kConfiguration);
  // The name is written out here, not read from "productName", so a rename has to change both.
  context.package = {"Tarnwick", TARNWICK_VERSION};
  for (const auto& declared : (*configuration)["app"]["windows"]) {
    platform::window_shell::WindowConfig window;
    window.label = declared.at("label").get<std::string>();
    window.title = declared.at("title").get<std::string>();
    window.inner_width = declared.at("width").get<double>();
    window.inner_height = declared.at("height").get<double>();
    window.visible = declared.at("visible").get<bool>();
    window.page = "index.html";
    context.windows.push_back(std::move(window));
  }
  const std::filesystem::path pages = TARNWICK_WEB_DIST;
  // A missing page build is only reported; the context is still returned.
  if (!std::filesystem::is_regular_file(pages / "index.html")) {
    support::diag("the page build is missing from " + pages.string() +
                  ": run `npm ci && npm run build` in web/");
  }
  context.assets = std::make_shared<platform::window_shell::FolderAssets>(pages);
  return context;
}

}  // namespace tarnwick::app_context
