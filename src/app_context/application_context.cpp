/*
 * Parses the stored JSON document, reads it strictly into plain structs and joins them with the
 * assets, the icon and the permission authority into one context. The reading goes from the top
 * object down through one reader per nested object, and the first error is passed up unchanged
 * until build_context turns it into a text. build_context then checks the address and the version,
 * which the reading takes as mere strings. shell_context later picks out of the finished context
 * what the window shell needs.
 */
#include "src/app_context/application_context.hpp"

#include <span>
#include <string_view>

#include "src/app_context/window_capabilities.hpp"
#include "src/app_context/window_icon.hpp"
#include "src/updater/archive_url.hpp"
#include "src/updater/sem_ver.hpp"
#include "support/json_parse.hpp"
#include "support/json_read.hpp"

namespace tarnwick::app_context {
namespace {

namespace ws = platform::window_shell;
using support::JsonResult;
using support::RecordReader;
using support::UnknownKeys;

// Every key of the document, so that a misspelt one is found when the program is built
// and tested rather than silently taking a default.
constexpr std::string_view kDocumentKeys[] = {"$schema", "productName", "version", "identifier",
                                              "build",   "app",         "bundle",  "plugins"};
// Listing a key only permits it: the two build commands are accepted although no value is taken
// from them, while a key that is not listed makes the reading fail.
constexpr std::string_view kBuildKeys[] = {"beforeDevCommand", "beforeBuildCommand", "devUrl",
                                           "frontendDist"};
constexpr std::string_view kAppKeys[] = {"macOSPrivateApi", "windows", "security"};
constexpr std::string_view kWindowKeys[] = {"label", "title", "width", "height", "visible"};
constexpr std::string_view kSecurityKeys[] = {"csp"};
constexpr std::string_view kBundleKeys[] = {"active", "targets", "copyright",
                                            "icon",   "macOS",   "createUpdaterArtifacts"};

constexpr std::string_view kAuthor = "you";
constexpr std::string_view kDescription = "Drops screenshots into the terminals of coding agents.";

// Reads the size as an unsigned 32-bit number first; a double holds each of those exactly, so the
// conversion loses nothing.
JsonResult<double> read_size(const support::Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::uint64_t size, support::read_unsigned<std::uint32_t>(value, path));
  return static_cast<double>(size);
}

// All five keys are required, so a window entry that leaves one out fails instead of taking a
// default from WindowConfig.
JsonResult<ws::WindowConfig> read_window(const support::Json& value, const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record,
                      RecordReader::open(value, path, {kWindowKeys, UnknownKeys::Reject}));
  ws::WindowConfig window;
  TW_ASSIGN_OR_RETURN(window.label, record.required("label", support::read_string));
  TW_ASSIGN_OR_RETURN(window.title, record.required("title", support::read_string));
  TW_ASSIGN_OR_RETURN(window.inner_width, record.required("width", read_size));
  TW_ASSIGN_OR_RETURN(window.inner_height, record.required("height", read_size));
  TW_ASSIGN_OR_RETURN(window.visible, record.required("visible", support::read_bool));
  // A window that names no page shows the shell's default page.
  window.page = "index.html";
  return window;
}

JsonResult<std::vector<ws::WindowConfig>> read_windows(const support::Json& value,
                                                       const std::string& path) {
  // The kind is tested first because the loop below reads the value by position.
  if (!value.is_array())
    return support::unexpected(support::invalid_type(value, "a sequence", path));
  std::vector<ws::WindowConfig> windows;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The index becomes part of the path, so an error in the second window is reported under a
    // path with "[1]" in it.
    TW_ASSIGN_OR_RETURN(auto window, read_window(value[i], path + "[" + std::to_string(i) + "]"));
    windows.push_back(std::move(window));
  }
  return windows;
}

JsonResult<std::map<std::string, support::Json>> read_plugins(const support::Json& value,
                                                              const std::string& path) {
  if (!value.is_object()) return support::unexpected(support::invalid_type(value, "a map", path));
  std::map<std::string, support::Json> plugins;
  // No list of keys applies here: each plugin's settings are carried as JSON just as they stand,
  // whatever their shape.
  for (const auto& [name, settings] : value.items()) plugins.emplace(name, settings);
  return plugins;
}

// A member that must be an object with these keys and no others.
JsonResult<RecordReader> open_member(const RecordReader& record, std::string_view key,
                                     std::span<const std::string_view> keys) {
  // The lookup gives a null pointer for a missing key, which must be turned into an error before
  // the member is dereferenced below. The error carries the path of the missing key, not that of
  // the object around it.
  const support::Json* member = record.find(key);
  if (member == nullptr) {
    return support::unexpected(
        support::JsonError{"missing field `" + std::string(key) + "`", record.path_of(key)});
  }
  return RecordReader::open(*member, record.path_of(key), {keys, UnknownKeys::Reject});
}

// Returns at the first value that does not read, so a partly filled configuration never leaves
// this function.
JsonResult<RunningConfiguration> read_configuration(const support::Json& document) {
  TW_ASSIGN_OR_RETURN(auto top,
                      RecordReader::open(document, "$", {kDocumentKeys, UnknownKeys::Reject}));
  RunningConfiguration configuration;
  TW_ASSIGN_OR_RETURN(configuration.product_name,
                      top.required("productName", support::read_string));
  TW_ASSIGN_OR_RETURN(configuration.version, top.required("version", support::read_string));
  TW_ASSIGN_OR_RETURN(configuration.identifier, top.required("identifier", support::read_string));

  // The two build commands serve the build only and are not carried.
  TW_ASSIGN_OR_RETURN(auto build, open_member(top, "build", kBuildKeys));
  // Still the text as written; build_context parses it and puts the normalised form in its place.
  TW_ASSIGN_OR_RETURN(configuration.dev_url, build.required("devUrl", support::read_string));
  TW_ASSIGN_OR_RETURN(configuration.frontend_dist,
                      build.required("frontendDist", support::read_string));

  TW_ASSIGN_OR_RETURN(auto app, open_member(top, "app", kAppKeys));
  TW_ASSIGN_OR_RETURN(configuration.macos_private_api,
                      app.required("macOSPrivateApi", support::read_bool));
  TW_ASSIGN_OR_RETURN(configuration.windows, app.required("windows", read_windows));
  // The "security" object itself must be present, even though the one key it may hold is optional.
  TW_ASSIGN_OR_RETURN(auto security, open_member(app, "security", kSecurityKeys));
  TW_ASSIGN_OR_RETURN(configuration.csp, security.optional("csp", support::read_string));

  // Neither the copyright line (the about window reads it from the document text) nor the
  // "macOS" signing settings are carried.
  TW_ASSIGN_OR_RETURN(auto bundle, open_member(top, "bundle", kBundleKeys));
  TW_ASSIGN_OR_RETURN(configuration.bundle.active, bundle.required("active", support::read_bool));
  TW_ASSIGN_OR_RETURN(configuration.bundle.targets,
                      bundle.required("targets", support::read_string));
  TW_ASSIGN_OR_RETURN(configuration.bundle.icons,
                      bundle.required("icon", support::read_string_list));

  // The key is required, but an empty object is enough and gives an empty map.
  TW_ASSIGN_OR_RETURN(configuration.plugins, top.required("plugins", read_plugins));
  return configuration;
}

}  // namespace

// The configuration goes over as the stored document text, so the address that build_context
// rewrites appears only in the struct. Assets and authority are passed as pointers; their contents
// are not copied.
ws::ShellContext ApplicationContext::shell_context() const {
  ws::ShellContext shell;
  shell.configuration = std::string(configuration_text());
  shell.package = {package.name, package.version};
  shell.windows = configuration.windows;
  shell.assets = assets;
  shell.permissions = permission_authority;
  return shell;
}

// Each step that can fail returns its own message at once, so a caller gets either a context with
// every step done or an error text.
support::Result<ApplicationContext, std::string> build_context(AssetTable assets) {
  auto document = support::parse_json(configuration_text());
  if (!document) {
    return support::unexpected("the configuration document does not parse: " +
                               document.error().describe());
  }
  auto configuration = read_configuration(*document);
  if (!configuration) {
    return support::unexpected("the configuration document does not read: " +
                               configuration.error().describe());
  }
  // Both are literals of this build; a failure here is a mistake in the document.
  auto dev_url = updater::ArchiveUrl::parse(configuration->dev_url);
  if (!dev_url) {
    return support::unexpected("the development server address is no URL: " +
                               configuration->dev_url);
  }
  // From here on the address is the parser's own spelling of it, which may differ from the text in
  // the document.
  configuration->dev_url = dev_url->serialisation;
  // The parsed version is dropped: this only proves that the text reads, and the text is what the
  // context keeps.
  if (!updater::SemVer::parse(configuration->version)) {
    return support::unexpected("the version is no semantic version: " + configuration->version);
  }

  ApplicationContext context;
  // Name and version are copied, not moved, because the configuration keeps its own. This has to
  // happen before the configuration is moved into the context below, after which the local one no
  // longer holds them reliably.
  context.package.name = configuration->product_name;
  context.package.version = configuration->version;
  context.package.authors = {std::string(kAuthor)};
  context.package.description = std::string(kDescription);
  // Lowers only the letters A to Z, whatever the locale; spaces, digits and the bytes of non-ASCII
  // characters stay, so "Ab 1" would become "ab 1".
  for (const char c : context.package.name) {
    context.package.program_name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                                                : c);
  }
  context.configuration = std::move(*configuration);
  context.default_window_icon = default_window_icon();
  auto store = EmbeddedAssets::from_table(assets);
  if (!store) return support::unexpected(std::move(store).error());
  // Held as shared and const, so that the context and the shell can use one store which neither
  // can change through this pointer.
  context.assets = std::make_shared<const EmbeddedAssets>(std::move(*store));
  auto authority = build_permission_authority();
  if (!authority) return support::unexpected(std::move(authority).error());
  context.permission_authority = std::move(*authority);
  // The application icon, the menu-bar icon and the plugin scripts are still empty here, since no
  // step above sets them.
  return context;
}

}  // namespace tarnwick::app_context
