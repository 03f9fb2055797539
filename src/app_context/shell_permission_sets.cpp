/*
 * Builds the catalogue of permissions that the window shell's modules offer.
 * shell_permission_catalogue adds the modules one by one through add_module, which stops the
 * program on a repeated key. Except for the umbrella, each entry comes from module_of, which
 * derives an allow and a deny permission from every command name by way of permission_identifier
 * and attaches the module's default set. Command names are written with underscores and permission
 * names with hyphens, so a new command that belongs in the defaults has to be entered in both
 * lists, each in its own spelling.
 */
#include "src/app_context/shell_permission_sets.hpp"

#include <vector>

#include "support/fatal.hpp"

namespace tarnwick::app_context {
namespace {

namespace ws = platform::window_shell;
using Names = std::vector<std::string>;

// A module whose permissions follow from its commands; `defaults` names permissions of
// the module itself.
ws::ModuleEntry module_of(const Names& commands, Names defaults) {
  // For the command "remove_at" this yields "allow-remove-at", which lists the command as allowed,
  // and "deny-remove-at", which lists it as denied. The command itself keeps its underscore inside
  // both permissions; only the identifiers are rewritten.
  ws::ModuleEntry entry;
  for (const std::string& command : commands) {
    const std::string allow = permission_identifier("allow", command);
    const std::string deny = permission_identifier("deny", command);
    // The identifier serves both as the key and as the permission's own name, so the two must stay
    // equal. It is copied into each place, not moved.
    entry.permissions.emplace(allow, ws::Permission{allow, {command}, {}});
    entry.permissions.emplace(deny, ws::Permission{deny, {}, {command}});
  }
  // The default names are stored as they stand and are not compared with the permissions made
  // above. A name has to match a generated identifier letter for letter, so "allow-remove_at"
  // would pass through here without naming any permission of the module.
  entry.default_set = ws::PermissionSet{"default", "", std::move(defaults)};
  return entry;
}

// The key is passed to add as a copy because the failure message still needs it; the entry is
// handed over for good. The keys are fixed in shell_permission_catalogue, so a clash comes from an
// edit there and shows up the first time the catalogue is built.
void add_module(ws::PermissionCatalogue& catalogue, std::string key, ws::ModuleEntry entry) {
  if (!catalogue.add(key, std::move(entry))) {
    support::fatal("the permission catalogue has two modules " + key);
  }
}

// The umbrella module: no permissions of its own, a default set gathering the other
// modules' default sets.
ws::ModuleEntry umbrella_module() {
  // Names here carry the module key in front, as in "core:path:default", because they point into
  // other modules; the lists given to module_of use bare names. The nine entries match the nine
  // "core:" modules that shell_permission_catalogue adds, so a further one must also be listed
  // here to become part of the umbrella's default.
  ws::ModuleEntry entry;
  entry.default_set =
      ws::PermissionSet{"default",
                        "",
                        {"core:path:default", "core:event:default", "core:window:default",
                         "core:webview:default", "core:app:default", "core:image:default",
                         "core:resources:default", "core:menu:default", "core:tray:default"}};
  return entry;
}

ws::ModuleEntry app_module() {
  // The command's name comes from the shell's constant, and both the command list and the default
  // set are built from this one string, so the two cannot drift apart when the constant changes.
  const std::string shell_version(ws::kShellVersionCommand);
  // The defaults cover the identity queries, the listener pair and the multiple-windows query.
  // Hiding or showing the app, its theme, dock visibility, the default icon and the data-store
  // commands have permissions but must be granted by name.
  return module_of({"app_hide", "app_show", "bundle_type", "default_window_icon",
                    "fetch_data_store_identifiers", "identifier", "name", "register_listener",
                    "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
                    "supports_multiple_windows", shell_version, "version"},
                   {"allow-version", "allow-name", permission_identifier("allow", shell_version),
                    "allow-identifier", "allow-bundle-type", "allow-register-listener",
                    "allow-remove-listener", "allow-supports-multiple-windows"});
}

// Every menu command is in the default set, including those that change or replace menus. The
// second list follows another order than the first, so compare them name by name when adding a
// command.
ws::ModuleEntry menu_module() {
  return module_of({"append",
                    "create_default",
                    "get",
                    "insert",
                    "is_checked",
                    "is_enabled",
                    "items",
                    "new",
                    "popup",
                    "prepend",
                    "remove",
                    "remove_at",
                    "set_accelerator",
                    "set_as_app_menu",
                    "set_as_help_menu_for_nsapp",
                    "set_as_window_menu",
                    "set_as_windows_menu_for_nsapp",
                    "set_checked",
                    "set_enabled",
                    "set_icon",
                    "set_text",
                    "text"},
                   {"allow-new",
                    "allow-append",
                    "allow-prepend",
                    "allow-insert",
                    "allow-remove",
                    "allow-remove-at",
                    "allow-items",
                    "allow-get",
                    "allow-popup",
                    "allow-create-default",
                    "allow-set-as-app-menu",
                    "allow-set-as-window-menu",
                    "allow-text",
                    "allow-set-text",
                    "allow-is-enabled",
                    "allow-set-enabled",
                    "allow-set-accelerator",
                    "allow-set-as-windows-menu-for-nsapp",
                    "allow-set-as-help-menu-for-nsapp",
                    "allow-is-checked",
                    "allow-set-checked",
                    "allow-set-icon"});
}

// All twelve commands are in the default set, so granting the default gives full control of tray
// icons, including creating and removing them.
ws::ModuleEntry tray_module() {
  return module_of({"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                    "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
                   {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon",
                    "allow-set-menu", "allow-set-tooltip", "allow-set-title", "allow-set-visible",
                    "allow-set-temp-dir-path", "allow-set-icon-as-template",
                    "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"});
}

// Only four of these commands are in the default set: the list of webviews, position, size and the
// devtools toggle. Creating, closing, moving, zooming or printing a webview and clearing browsing
// data each need their own grant.
ws::ModuleEntry webview_module() {
  return module_of({"clear_all_browsing_data", "create_webview", "create_webview_window",
                    "get_all_webviews", "internal_toggle_devtools", "print", "reparent",
                    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
                    "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
                    "webview_hide", "webview_position", "webview_show", "webview_size"},
                   {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                    "allow-internal-toggle-devtools"});
}

// The default set holds the queries plus one command that acts, internal_toggle_maximize. The
// plain toggle_maximize is left out, as are show, hide, close, start_dragging and all the set_
// commands, so a page that needs one of them must be granted it separately.
ws::ModuleEntry window_module() {
  return module_of({"activity_name",
                    "available_monitors",
                    "center",
                    "close",
                    "create",
                    "current_monitor",
                    "cursor_position",
                    "destroy",
                    "get_all_windows",
                    "hide",
                    "inner_position",
                    "inner_size",
                    "internal_toggle_maximize",
                    "is_always_on_top",
                    "is_closable",
                    "is_decorated",
                    "is_enabled",
                    "is_focused",
                    "is_fullscreen",
                    "is_maximizable",
                    "is_maximized",
                    "is_minimizable",
                    "is_minimized",
                    "is_resizable",
                    "is_visible",
                    "maximize",
                    "minimize",
                    "monitor_from_point",
                    "outer_position",
                    "outer_size",
                    "primary_monitor",
                    "request_user_attention",
                    "scale_factor",
                    "scene_identifier",
                    "set_always_on_bottom",
                    "set_always_on_top",
                    "set_background_color",
                    "set_badge_count",
                    "set_badge_label",
                    "set_closable",
                    "set_content_protected",
                    "set_cursor_grab",
                    "set_cursor_icon",
                    "set_cursor_position",
                    "set_cursor_visible",
                    "set_decorations",
                    "set_effects",
                    "set_enabled",
                    "set_focus",
                    "set_focusable",
                    "set_fullscreen",
                    "set_icon",
                    "set_ignore_cursor_events",
                    "set_max_size",
                    "set_maximizable",
                    "set_min_size",
                    "set_minimizable",
                    "set_overlay_icon",
                    "set_position",
                    "set_progress_bar",
                    "set_resizable",
                    "set_shadow",
                    "set_simple_fullscreen",
                    "set_size",
                    "set_size_constraints",
                    "set_skip_taskbar",
                    "set_theme",
                    "set_title",
                    "set_title_bar_style",
                    "set_visible_on_all_workspaces",
                    "show",
                    "start_dragging",
                    "start_resize_dragging",
                    "theme",
                    "title",
                    "toggle_maximize",
                    "unmaximize",
                    "unminimize"},
                   {"allow-get-all-windows",    "allow-scale-factor",
                    "allow-inner-position",     "allow-outer-position",
                    "allow-inner-size",         "allow-outer-size",
                    "allow-is-fullscreen",      "allow-is-minimized",
                    "allow-is-maximized",       "allow-is-focused",
                    "allow-is-decorated",       "allow-is-resizable",
                    "allow-is-maximizable",     "allow-is-minimizable",
                    "allow-is-closable",        "allow-is-visible",
                    "allow-is-enabled",         "allow-title",
                    "allow-current-monitor",    "allow-primary-monitor",
                    "allow-monitor-from-point", "allow-available-monitors",
                    "allow-cursor-position",    "allow-theme",
                    "allow-is-always-on-top",   "allow-activity-name",
                    "allow-scene-identifier",   "allow-internal-toggle-maximize"});
}

// The default set covers all sixteen commands, so it allows sending and cancelling notifications
// and managing channels as well as asking for permission.
ws::ModuleEntry notification_module() {
  return module_of(
      {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
       "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
       "register_action_types", "register_listener", "remove_active", "request_permission", "show"},
      {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
       "allow-register-action-types", "allow-register-listener", "allow-cancel",
       "allow-get-pending", "allow-remove-active", "allow-get-active", "allow-check-permissions",
       "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
       "allow-create-channel", "allow-permission-state"});
}

}  // namespace

// Joins the kind and the command with a hyphen and turns each underscore into one: "allow" and
// "set_as_app_menu" give "allow-set-as-app-menu". Two commands of one module that differ only in
// "_" against "-" would get the same identifier, and module_of would then try to store both under
// one key.
std::string permission_identifier(std::string_view kind, std::string_view command) {
  std::string identifier = std::string(kind) + "-";
  for (const char c : command) identifier.push_back(c == '_' ? '-' : c);
  return identifier;
}

// Builds a fresh catalogue on every call. Being listed here only defines what can be granted; the
// grants themselves are not made in this function.
ws::PermissionCatalogue shell_permission_catalogue() {
  ws::PermissionCatalogue catalogue;
  // The open-at-login plugin is never registered with the shell (open at login goes
  // through the platform's own service); its entry stands here, granted to no window.
  add_module(catalogue, "autostart",
             module_of({"disable", "enable", "is_enabled"},
                       {"allow-enable", "allow-disable", "allow-is-enabled"}));
  // The umbrella refers to the other "core:" modules by name only, so it can be added before they
  // are.
  add_module(catalogue, "core", umbrella_module());
  add_module(catalogue, "core:app", app_module());
  add_module(catalogue, "core:event",
             module_of({"emit", "emit_to", "listen", "unlisten"},
                       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  add_module(
      catalogue, "core:image",
      module_of({"from_bytes", "from_path", "new", "rgba", "size"},
                {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}));
  add_module(catalogue, "core:menu", menu_module());
  add_module(catalogue, "core:path",
             module_of({"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                        "resolve", "resolve_directory"},
                       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                        "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}));
  // A module with a single command: "close" yields "allow-close" and "deny-close", and the default
  // set contains the first.
  add_module(catalogue, "core:resources", module_of({"close"}, {"allow-close"}));
  add_module(catalogue, "core:tray", tray_module());
  add_module(catalogue, "core:webview", webview_module());
  add_module(catalogue, "core:window", window_module());
  // The back end uses these plugins itself; no page is granted any of their commands.
  add_module(
      catalogue, "global-shortcut",
      module_of({"is_registered", "register", "register_all", "unregister", "unregister_all"}, {}));
  add_module(catalogue, "notification", notification_module());
  // All three commands are in the default set, unlike the shortcut module above, whose default set
  // is empty.
  add_module(catalogue, "positioner",
             module_of({"move_window", "move_window_constrained", "set_tray_icon_state"},
                       {"allow-move-window", "allow-move-window-constrained",
                        "allow-set-tray-icon-state"}));
  // The default set covers the whole sequence from checking to installing, so granting it allows
  // more than looking for a new version.
  add_module(
      catalogue, "updater",
      module_of({"check", "download", "download_and_install", "install"},
                {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}));
  return catalogue;
}

}  // namespace tarnwick::app_context
