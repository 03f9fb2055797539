/*
 * Shows the about window and opens outside addresses after checking their form. On first use the
 * window is built hidden, with the about_payload object as its initialisation data; each
 * successful call then ends in the settings window's reveal routine. Address text goes through
 * is_url first, and text that fails there is not passed to the application handle.
 */
#include "src/shell/about_window.hpp"

#include <algorithm>
#include <string>

#include "src/app_context/application_context.hpp"
#include "src/shell/settings_window.hpp"
#include "support/fatal.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::shell::about_window {
namespace {

namespace ws = platform::window_shell;

support::Json copyright_line(std::string_view configuration) {
  auto parsed = support::parse_json(configuration);
  if (!parsed || !parsed->is_object()) return nullptr;
  auto bundle = parsed->find("bundle");
  if (bundle == parsed->end() || !bundle->is_object()) return nullptr;
  auto copyright = bundle->find("copyright");
  if (copyright == bundle->end() || !copyright->is_string()) return nullptr;
  return *copyright;
}

bool is_scheme_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

}  // namespace

support::Json about_payload(const ws::PackageInfo& package, std::string_view configuration) {
  support::Json payload = support::Json::object();
  payload["copyright"] = copyright_line(configuration);
  payload["name"] = package.name;
  payload["version"] = package.version;
  return payload;
}

void show(ws::AppHandle& app) {
  if (!app.has_window(kLabel)) {
    ws::WindowConfig config;
    config.label = std::string(kLabel);
    config.page = "about.html";
    config.title = "About Tarnwick";
    config.inner_width = 380;
    config.inner_height = 264;
    config.resizable = false;
    config.minimizable = false;
    config.zoomable = false;
    config.visible = false;
    // Handed to the page as data before its own code runs; never evaluated as script.
    config.initialisation = support::Json::object();
    config.initialisation["__TARNWICK_ABOUT__"] =
        about_payload(app.package_info(), app_context::configuration_text());
    if (auto built = app.build_window(std::move(config)); !built) {
      support::diag("failed to build the about window: " + built.error(),
                    "tarnwick [about-window] ");
      return;
    }
  }
  settings_window::reveal(app, kLabel, "[about-window]");
}

// The test for a colon at position 0 also keeps scheme.front() off an empty view. "mailto:x"
// passes; "1a:x" fails because its scheme starts with a digit, and "mailto:a b" fails at the
// space.
bool is_url(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view scheme = address.substr(0, colon);
  const bool letter_first = (scheme.front() >= 'a' && scheme.front() <= 'z') ||
                            (scheme.front() >= 'A' && scheme.front() <= 'Z');
  if (!letter_first || !std::all_of(scheme.begin(), scheme.end(), is_scheme_character)) {
    return false;
  }
  return std::none_of(address.begin(), address.end(), [](char c) {
    // Where plain char is signed, bytes from 0x80 up are negative and would count as at most 0x20;
    // the cast lets non-ASCII text through.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

bool open_closed_url(ws::AppHandle& app, std::string_view address) {
  return is_url(address) && app.open_url(address);
}

}  // namespace tarnwick::shell::about_window
