#pragma once
// The application context: what the window shell is built from, made once per process by
// the context builder on the context thread and then kept unchanged until the process
// ends. Everything in it comes from the executable (the configuration document stored
// in it, the asset table generated from the page build, the icon drawn at compile time);
// nothing is read from disk. Immutable after the build: safe to read from any thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/image_codec.hpp"
#include "platform/window_shell/loopback_shell.hpp"
#include "platform/window_shell/permission_authority.hpp"
#include "platform/window_shell/shell_types.hpp"
#include "src/app_context/asset_table.hpp"
#include "src/app_context/embedded_assets.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tarnwick::app_context {

struct BundleSettings {
  bool active = false;
  std::string targets;
  std::vector<std::string> icons;
};

// The configuration document's values as the running program holds them: without the
// two build commands, the copyright line and the "macOS" settings, which serve the build
// and the about window only.
struct RunningConfiguration {
  std::string product_name;
  std::string version;
  // The bundle identifier. Kept as data: the data and cache folders are named
  // "tarnwick" under the XDG folders.
  std::string identifier;
  // The development server's address, as a URL; the program never loads from it.
  std::string dev_url;
  std::string frontend_dist;
  bool macos_private_api = false;
  // The windows the shell creates at start: the one hidden window "main".
  std::vector<platform::window_shell::WindowConfig> windows;
  // None: the document configures no policy. The loopback shell keeps its own strict
  // one, since its pages run in an ordinary browser and can reach commands that type
  // into terminals.
  std::optional<std::string> csp;
  BundleSettings bundle;
  // Plugin settings by plugin name: only "updater".
  std::map<std::string, support::Json> plugins;
};

struct PackageInformation {
  std::string name;
  std::string version;  // semantic-version text
  std::vector<std::string> authors;
  std::string description;
  std::string program_name;
};

struct ApplicationContext {
  RunningConfiguration configuration;
  PackageInformation package;
  std::optional<platform::image::Rgba> application_icon;
  platform::image::Rgba default_window_icon;
  // The menu-bar item draws its own icons.
  std::optional<platform::image::Rgba> menu_bar_icon;
  // The permission catalogue and the command grants every page's call is checked against.
  std::shared_ptr<const platform::window_shell::PermissionAuthority> permission_authority;
  std::shared_ptr<const EmbeddedAssets> assets;
  // Scripts plugins add to every page: none.
  std::vector<std::string> plugin_scripts;

  // What the window shell takes: the document text, the package name and version, the
  // windows to create at start, the asset store and the permission authority.
  platform::window_shell::ShellContext shell_context() const;
};

// The configuration document as stored in the executable (JSON text).
std::string_view configuration_text();

// Builds the context from the stored document and the asset table. An error means a
// broken invariant of the build (a document that does not read, a version that is no
// semantic version, a table without "/index.html"); start-up then stops.
support::Result<ApplicationContext, std::string> build_context(AssetTable assets);

}  // namespace tarnwick::app_context
