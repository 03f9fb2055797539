/*
 * Keeps a record of each window, checks and routes the commands pages send, and posts window, page
 * and launch events to the main loop, where the program's hooks run. One mutex guards the window
 * records, the notification list and the installed sender and opener; it is released before
 * anything is delivered, posted or called. A page's command passes the permission check first,
 * then is answered here if it is a shell command, or goes to the program's handler on a pool
 * thread. Changes the launcher displays end in launcher_changed.
 */
#include "platform/window_shell/shell_core.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/window_shell/command_args.hpp"
#include "platform/window_shell/launcher_grants.hpp"
#include "platform/window_shell/window_token.hpp"
#include "support/base64.hpp"
#include "support/fatal.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace tarnwick::platform::window_shell {
namespace {

std::string no_window(std::string_view label) {
  return "no window with label \"" + std::string(label) + "\"";
}

const std::string kLoopClosed = "the event loop accepts no more work";

// Plain ranges keep this to ASCII whatever the locale: "spike-1" passes, while a blank, a dot or a
// byte above 127 does not.
bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

}  // namespace

bool is_valid_window_label(std::string_view label) {
  // The check for emptiness is needed because all_of is true for an empty range.
  return !label.empty() && std::all_of(label.begin(), label.end(), is_name_character);
}

bool is_valid_event_name(std::string_view event) { return is_valid_window_label(event); }

// A null authority is replaced by an empty one, so permissions_ can be dereferenced without a
// check and every "plugin:" command is refused. The callbacks given to the parts capture this, so
// the object must stay at its address.
ShellCore::ShellCore(PackageInfo package, ShellHooks hooks,
                     std::shared_ptr<const PermissionAuthority> permissions)
    : package_(std::move(package)),
      hooks_(std::move(hooks)),
      permissions_(permissions ? std::move(permissions)
                               : std::make_shared<const PermissionAuthority>()),
      hot_keys_([this](std::function<void()> work) { return run_on_main_thread(std::move(work)); },
                [this] { launcher_changed(); }),
      tray_([this](std::function<void()> work) { return run_on_main_thread(std::move(work)); },
            [this] { launcher_changed(); }),
      desktop_([this](std::function<void()> work) { return run_on_main_thread(std::move(work)); }),
      tasks_(std::make_unique<support::ElasticPool>("tarnwick-cmd")) {
  // A window whose page a panel hosts is shown and hidden as that panel.
  desktop_.panels().on_visibility_changed([this] { launcher_changed(); });
}

// Tasks capture this, so the pool is closed before any member they use is destroyed.
ShellCore::~ShellCore() { stop_tasks(); }

// May be called again: after the first call tasks_ is null, which start_task reports as
// ShuttingDown.
void ShellCore::stop_tasks() {
  if (tasks_) tasks_->close();
  tasks_.reset();
}

// False when the loop takes no more work; the work then does not run.
bool ShellCore::run_on_main_thread(std::function<void()> work) {
  return main_loop_.post(std::move(work));
}

bool ShellCore::is_main_thread() const { return main_loop_.on_main_thread(); }

TaskStart ShellCore::start_task(std::function<void()> task) {
  if (tasks_ == nullptr) return TaskStart::ShuttingDown;
  switch (tasks_->spawn(std::move(task))) {
    case support::ElasticPool::Start::Started:
      return TaskStart::Started;
    case support::ElasticPool::Start::Closed:
      return TaskStart::ShuttingDown;
    case support::ElasticPool::Start::NoThread:
      return TaskStart::NoThread;
  }
  // The switch returns for each start result it names; this gives the function a value on the path
  // after it.
  return TaskStart::NoThread;
}

// Runs change on the window's record while mutex_ is held and hands back its result. The function
// passed in must therefore not call a method that takes the same mutex, nor keep the reference,
// since the record may be erased once the lock is gone. Setters and const readers share this
// helper, and the readers only copy values out.
template <typename F>
auto ShellCore::with_window(std::string_view label, F change) const {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  using R = decltype(change(const_cast<WindowRecord&>(found->second)));
  // R is the result type of the function passed in, so a missing window fails with the same type:
  // Result<bool, std::string> for is_window_visible, ShellResult for show_window.
  if (found == windows_.end()) return R(support::unexpected(no_window(label)));
  return change(const_cast<WindowRecord&>(found->second));
}

ShellResult ShellCore::build_window(WindowConfig config) {
  if (!is_valid_window_label(config.label)) {
    return support::unexpected("\"" + config.label + "\" is not a valid window label");
  }
  // Copied because the config is moved into the record below, while the label is still needed as
  // the key and after the lock.
  std::string label = config.label;
  std::string url;
  {
    // The lookup and the insertion share one lock, so of two calls with the same label only one
    // can succeed.
    std::lock_guard lock(mutex_);
    if (windows_.contains(label)) {
      return support::unexpected("a window with label \"" + label + "\" exists already");
    }
    WindowRecord record;
    record.token = new_window_token();
    // The URL and the visibility are read from the config before it is moved away; the URL also
    // needs the token made just above.
    record.url = page_url(config, record.token);
    record.visible = config.visible;
    record.config = std::move(config);
    url = record.url;
    windows_.emplace(label, std::move(record));
  }
  // Called with copies after the lock is released, so that it can use methods that lock.
  window_built(label, url);
  launcher_changed();
  return {};
}

// The answer can be out of date at once, as another thread may add or erase the window; code that
// acts on it must still cope with a missing one.
bool ShellCore::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

std::vector<std::string> ShellCore::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, record] : windows_) labels.push_back(label);
  return labels;
}

ShellResult ShellCore::show_window(std::string_view label) {
  ShellResult shown = with_window(label, [](WindowRecord& window) -> ShellResult {
    window.visible = true;
    return {};
  });
  if (shown) launcher_changed();
  return shown;
}

// A hidden window cannot keep the focus. The old flag is read before it is cleared, so Unfocused
// is sent only if the window had the focus, and hiding it twice sends it once.
ShellResult ShellCore::hide_window(std::string_view label) {
  bool was_focused = false;
  ShellResult hidden = with_window(label, [&](WindowRecord& window) -> ShellResult {
    was_focused = window.focused;
    window.visible = false;
    window.focused = false;
    return {};
  });
  if (hidden && was_focused) {
    window_event(WindowEvent{WindowEvent::Kind::Unfocused, std::string(label)});
  }
  if (hidden) launcher_changed();
  return hidden;
}

ShellResult ShellCore::focus_window(std::string_view label) {
  std::vector<std::string> unfocused;
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return support::unexpected(no_window(label));
    // Focusing the focused window is a success without events, so hooks see only real changes.
    if (found->second.focused) return {};
    // With "main" focused, a call for "hud" clears the flag of "main" and collects its label; the
    // hook is then sent Unfocused for "main" and Focused for "hud". The labels are collected
    // because events are posted only after the lock is released.
    for (auto& [other, window] : windows_) {
      if (window.focused) unfocused.push_back(other);
      window.focused = false;
    }
    found->second.focused = true;
  }
  for (auto& other : unfocused) window_event(WindowEvent{WindowEvent::Kind::Unfocused, other});
  window_event(WindowEvent{WindowEvent::Kind::Focused, std::string(label)});
  return {};
}

// Only asks for the close: success means that the request was posted. The window goes later, on
// the main loop, unless the hook prevents it.
ShellResult ShellCore::close_window(std::string_view label) {
  if (!has_window(label)) return support::unexpected(no_window(label));
  bool posted = main_loop_.post([this, label = std::string(label)] {
    bool prevented = false;
    // The event points to a local flag, so the hook is called directly here and not through
    // window_event, which would post it beyond the flag's life.
    WindowEvent request{WindowEvent::Kind::CloseRequested, label, &prevented};
    if (hooks_.window_event) hooks_.window_event(*this, request);
    // The result is dropped because the window may have been destroyed between the request and
    // this point, and then nothing is left to do.
    if (!prevented) (void)destroy_window(label);
  });
  if (!posted) return support::unexpected(kLoopClosed);
  return {};
}

ShellResult ShellCore::destroy_window(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return support::unexpected(no_window(label));
    // Erased before anyone is told, so a hook that handles Destroyed no longer finds the label.
    windows_.erase(found);
  }
  window_destroyed(std::string(label));
  window_event(WindowEvent{WindowEvent::Kind::Destroyed, std::string(label)});
  launcher_changed();
  return {};
}

support::Result<bool, std::string> ShellCore::is_window_visible(std::string_view label) const {
  return with_window(label, [](WindowRecord& window) -> support::Result<bool, std::string> {
    return window.visible;
  });
}

support::Result<bool, std::string> ShellCore::is_window_focused(std::string_view label) const {
  return with_window(label, [](WindowRecord& window) -> support::Result<bool, std::string> {
    return window.focused;
  });
}

support::Result<std::string, std::string> ShellCore::window_url(std::string_view label) const {
  return with_window(label, [](WindowRecord& window) -> support::Result<std::string, std::string> {
    return window.url;
  });
}

support::Result<WindowConfig, std::string> ShellCore::window_config(std::string_view label) const {
  return with_window(label, [](WindowRecord& window) -> support::Result<WindowConfig, std::string> {
    return window.config;
  });
}

// Stores the attribute and then sends it to the page. A page that starts later gets the stored
// value through page_start_message, so both steps are needed. The name must begin with "data-" and
// keep to the characters of event names: "data-theme" passes, "theme" and "data-a.b" do not.
ShellResult ShellCore::set_document_attribute(std::string_view label, std::string_view name,
                                              std::optional<std::string> value) {
  if (!name.starts_with("data-") || !is_valid_event_name(name)) {
    return support::unexpected("\"" + std::string(name) + "\" is not a data attribute");
  }
  ShellResult stored = with_window(label, [&](WindowRecord& window) -> ShellResult {
    if (value) {
      window.attributes[std::string(name)] = *value;
    } else {
      // No value removes the attribute; the message below says so with a JSON null, which differs
      // from an empty string.
      window.attributes.erase(std::string(name));
    }
    return {};
  });
  if (!stored) return stored;
  support::Json message = support::Json::object();
  message["type"] = "attribute";
  message["name"] = std::string(name);
  message["value"] = value ? support::Json(*value) : support::Json(nullptr);
  deliver_attribute(std::string(label), support::to_compact_json(message));
  return {};
}

namespace {

std::string event_message(std::string_view event, const support::Json& payload) {
  support::Json message = support::Json::object();
  message["type"] = "event";
  message["event"] = std::string(event);
  message["payload"] = payload;
  return support::to_compact_json(message);
}

}  // namespace

void ShellCore::emit(std::string_view event, const support::Json& payload) {
  // No label here, where emit_to names one window. The payload goes along beside the finished
  // text, so a receiver need not parse it again.
  deliver_event(std::nullopt, event, event_message(event, payload), payload);
}

void ShellCore::emit_to(std::string_view label, std::string_view event,
                        const support::Json& payload) {
  deliver_event(label, event, event_message(event, payload), payload);
}

bool ShellCore::replaces_older(std::string_view event) {
  // A launcher change carries a null payload, so the latest one tells as much as all those before
  // it.
  return event == "state-snapshot" || event == kLauncherChangedEvent;
}

bool ShellCore::request_exit(int code) {
  // The exchange lets only the first request through: after request_exit(0), a call with 3 returns
  // true but the loop still ends with 0.
  if (exit_requested_.exchange(true)) return true;
  return main_loop_.post([this, code] {
    if (on_run_event_) {
      on_run_event_(*this, RunEvent{RunEvent::Kind::ExitRequested, code});
      on_run_event_(*this, RunEvent{RunEvent::Kind::Exit, code});
    }
    // Set before the loop is closed, because run_event_loop returns it as soon as run() ends. Both
    // run events have been handled by then.
    exit_code_ = code;
    main_loop_.close();
  });
}

int ShellCore::run_event_loop(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  // Posted rather than called, so that the handler gets Ready from within the loop, as it does the
  // exit events.
  main_loop_.post([this] {
    if (on_run_event_) on_run_event_(*this, RunEvent{RunEvent::Kind::Ready, 0});
  });
  main_loop_.run();
  return exit_code_;
}

ShellResult ShellCore::run_setup() {
  // A program without a setup hook counts as set up.
  if (!hooks_.setup) return {};
  return hooks_.setup(*this);
}

ShellResult ShellCore::notify(const Notification& notification) {
  NotificationSender sender;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the sender is looked at, so notifications() also lists those that had no
    // sender or whose sending failed.
    notifications_.push_back(notification);
    // Copied under the lock and called outside it, so a slow sender blocks no other method and may
    // itself call into the shell.
    sender = notification_sender_;
  }
  if (!sender) return support::unexpected(std::string("no notification sender is installed"));
  return sender(notification);
}

std::vector<Notification> ShellCore::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

bool ShellCore::open_url(std::string_view url) {
  UrlOpener opener;
  {
    std::lock_guard lock(mutex_);
    opener = url_opener_;
  }
  // False both when no opener is installed and when the opener itself reports failure.
  return opener && opener(url);
}

void ShellCore::set_notification_sender(NotificationSender sender) {
  std::lock_guard lock(mutex_);
  notification_sender_ = std::move(sender);
}

void ShellCore::set_url_opener(UrlOpener opener) {
  std::lock_guard lock(mutex_);
  url_opener_ = std::move(opener);
}

// Does nothing without a hook. The event is moved into the posted work, so it must hold no pointer
// to a caller's local, as a close request would.
void ShellCore::window_event(WindowEvent event) {
  if (!hooks_.window_event) return;
  main_loop_.post([this, event = std::move(event)] { hooks_.window_event(*this, event); });
}

std::string_view page_load_phase_name(PageLoadPhase phase) {
  return phase == PageLoadPhase::Started ? "Started" : "Finished";
}

void ShellCore::page_load(const std::string& label, PageLoadPhase phase) {
  if (!hooks_.page_load) return;
  // The URL is taken now, not when the hook runs, so the hook still gets it if the window is
  // destroyed in between. A window already gone yields no event.
  auto url = window_url(label);
  if (!url) return;
  main_loop_.post(
      [this, event = PageLoadEvent{label, *url, phase}] { hooks_.page_load(*this, event); });
}

void ShellCore::page_drag(const std::string& label, DragDropEvent drag) {
  if (!hooks_.webview_event) return;
  main_loop_.post(
      [this, event = WebviewEvent{label, std::move(drag)}] { hooks_.webview_event(*this, event); });
}

void ShellCore::second_instance(std::vector<std::string> args, std::string cwd) {
  if (!hooks_.second_instance) return;
  // The hook runs after this call has returned, so the arguments and the directory move into the
  // posted work.
  main_loop_.post([this, args = std::move(args), cwd = std::move(cwd)] {
    hooks_.second_instance(*this, args, cwd);
  });
}

std::optional<std::string> ShellCore::label_for_token(std::string_view token) const {
  std::lock_guard lock(mutex_);
  std::optional<std::string> label;
  // The loop goes on after a match, so the number of comparisons does not depend on which window
  // holds the token.
  for (const auto& [name, window] : windows_) {
    if (tokens_equal(window.token, token)) label = name;
  }
  return label;
}

// Initialisation and attributes are read under one lock, so they belong to the same moment. An
// unknown label still gives a complete message, with a null "init" and no attributes.
support::Json ShellCore::page_start_message(const std::string& label) const {
  std::lock_guard lock(mutex_);
  support::Json message = support::Json::object();
  message["type"] = "ready";
  message["label"] = label;
  auto found = windows_.find(label);
  message["init"] = found != windows_.end() && found->second.config.initialisation.is_object()
                        ? found->second.config.initialisation
                        : support::Json(nullptr);
  support::Json attributes = support::Json::object();
  if (found != windows_.end()) {
    for (const auto& [name, value] : found->second.attributes) attributes[name] = value;
  }
  message["attributes"] = std::move(attributes);
  return message;
}

// The permission check comes before the arguments are looked at, so a refused command gets the
// same answer whatever it carries. Each early exit answers the page first, as nothing later would
// do so.
void ShellCore::invoke_from_page(const std::shared_ptr<PageSession>& page, std::string command,
                                 support::Json args, InvokeResponder responder) {
  // Every page is checked by the label its token carries; each is served from the shell's
  // own origin (the server refuses a connection from any other), and its one web view
  // bears its window's label. The launcher, which stands for the menu-bar item and the
  // desktop's own keys, is no window of the program: it holds grants of its own.
  const PermissionAuthority& authority =
      page->label() == kLauncherLabel ? launcher_permissions() : *permissions_;
  auto admitted = authority.resolve(command, {page->label(), page->label(), true});
  if (!admitted) {
    responder.respond(InvokeResult::rejected(std::move(admitted).error()));
    return;
  }
  if (!args.is_object()) {
    responder.respond(InvokeResult::rejected(
        argument_error(command, "args", "the arguments must be a JSON object")));
    return;
  }
  // Shell commands are answered on the caller's thread and need no pool thread; only the program's
  // own commands go further down.
  if (command.starts_with("plugin:")) {
    handle_shell_command(page, command, args, std::move(responder));
    return;
  }
  // Shared between the task and the code below: if the task does not start, the responder must
  // still be within reach here to tell the page.
  auto call = std::make_shared<InvokeCall>(
      InvokeCall{std::move(command), std::move(args), page->label(), std::move(responder)});
  // The handler may run bodies that start programs or wait on the core: never on the
  // caller's thread, which may be one of the server's I/O threads.
  const TaskStart started = start_task([this, call] {
    const bool handled = hooks_.invoke && hooks_.invoke(*this, *call);
    // A handler that does not know the command returns false, and the page then gets the
    // unknown-command error. The check of the responder avoids an answer through one that can no
    // longer give it.
    if (!handled && call->responder.valid()) {
      call->responder.respond(InvokeResult::rejected(unknown_command_error(call->command)));
    }
  });
  // In these two cases the handler has not run, so this is the only answer the page gets.
  if (started == TaskStart::ShuttingDown) {
    call->responder.respond(
        InvokeResult::rejected(std::string("the window shell is shutting down")));
  } else if (started == TaskStart::NoThread) {
    call->responder.respond(InvokeResult::rejected(no_thread_error(call->command)));
  }
}

// Reached only for commands the authority admitted. A granted name that no branch knows falls
// through to the unknown-command error at the end.
void ShellCore::handle_shell_command(const std::shared_ptr<PageSession>& page,
                                     const std::string& command, const support::Json& args,
                                     InvokeResponder responder) {
  CommandArgs reader(command, args);
  if (command == "plugin:event|listen") {
    auto event = reader.required<std::string>("event");
    if (!event) return responder.respond(InvokeResult::rejected(event.error()));
    if (!is_valid_event_name(*event)) {
      return responder.respond(InvokeResult::rejected(
          argument_error(command, "event", "\"" + *event + "\" is not a valid event name")));
    }
    // The reply is the value listen returns; a page gives an id back as "eventId" to stop
    // listening.
    return responder.respond(InvokeResult::resolved(page->listen(*event)));
  }
  if (command == "plugin:event|unlisten") {
    auto id = reader.required<std::uint64_t>("eventId");
    if (!id) return responder.respond(InvokeResult::rejected(id.error()));
    page->unlisten(*id);
    return responder.respond(InvokeResult::resolved(nullptr));
  }
  if (command.starts_with("plugin:launcher|")) {
    // What the launcher can do stands for the user's own hand on the desktop: no other
    // page may do it.
    if (page->label() != kLauncherLabel) {
      return responder.respond(InvokeResult::rejected("the command " + command +
                                                      " is only for the window \"" +
                                                      std::string(kLauncherLabel) + "\""));
    }
    return handle_launcher_command(command, args, std::move(responder));
  }
  if (command == "plugin:window|close") {
    // The reply leaves before the close request is posted: a close that ran first would
    // disconnect the page, and the reply would be lost with its connection.
    if (!has_window(page->label())) {
      // Checked before replying: once the reply is out, a failure can only be logged, as below.
      return responder.respond(InvokeResult::rejected(no_window(page->label())));
    }
    responder.respond(InvokeResult::resolved(nullptr));
    if (auto closed = close_window(page->label()); !closed) {
      support::diag("the close request of window " + page->label() +
                    " was not taken: " + closed.error());
    }
    return;
  }
  responder.respond(InvokeResult::rejected(unknown_command_error(command)));
}

void ShellCore::handle_launcher_command(const std::string& command, const support::Json& args,
                                        InvokeResponder responder) {
  CommandArgs reader(command, args);
  if (command == "plugin:launcher|state") {
    return responder.respond(InvokeResult::resolved(launcher_state()));
  }
  if (command == "plugin:launcher|choose") {
    auto item = reader.required<std::string>("item");
    if (!item) return responder.respond(InvokeResult::rejected(item.error()));
    // Read only after "item" is good, so a call that lacks both is told about "item" alone.
    auto row = reader.required<std::string>("row");
    if (!row) return responder.respond(InvokeResult::rejected(row.error()));
    return responder.respond(InvokeResult::resolved(tray_.choose(*item, *row)));
  }
  if (command == "plugin:launcher|press") {
    auto chord = reader.required<std::string>("chord");
    if (!chord) return responder.respond(InvokeResult::rejected(chord.error()));
    // A key pressed by hand goes down and comes up again.
    const bool pressed = hot_keys_.press(*chord);
    // Released only if the press was taken, so a chord that press refuses gets no release of its
    // own. The page is told the result of the press.
    if (pressed) (void)hot_keys_.release(*chord);
    return responder.respond(InvokeResult::resolved(pressed));
  }
  responder.respond(InvokeResult::rejected(unknown_command_error(command)));
}

// Gathers what the launcher displays: tray items with their menus, hot keys and windows. The parts
// are read one after another, not under one common lock, so a change in between can show in one
// and not in another; launcher_changed then announces it.
support::Json ShellCore::launcher_state() const {
  support::Json items = support::Json::array();
  for (const TrayItem& item : tray_.items()) {
    support::Json menu = support::Json::array();
    for (const TrayMenuRow& row : item.menu) {
      support::Json entry = support::Json::object();
      entry["id"] = row.id;
      entry["label"] = row.label;
      entry["separator"] = row.separator;
      entry["enabled"] = row.enabled;
      entry["accelerator"] = row.accelerator ? support::Json(*row.accelerator) : nullptr;
      menu.push_back(std::move(entry));
    }
    support::Json icon = support::Json::object();
    icon["variant"] = item.icon.variant;
    // JSON strings hold text, so the image bytes travel as base64.
    icon["png"] = support::encode_base64(item.icon.png);
    icon["template"] = item.icon.is_template;
    support::Json entry = support::Json::object();
    entry["id"] = item.id;
    entry["icon"] = std::move(icon);
    entry["menuOnLeftClick"] = item.menu_on_left_click;
    entry["menu"] = std::move(menu);
    items.push_back(std::move(entry));
  }
  support::Json windows = support::Json::array();
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, window] : windows_) {
      // The launcher does not list itself.
      if (label == kLauncherLabel) continue;
      support::Json entry = support::Json::object();
      entry["label"] = label;
      entry["title"] = window.config.title;
      entry["url"] = window.url;
      entry["visible"] = window.visible;
      windows.push_back(std::move(entry));
    }
  }
  // The HUD and the toast never show their shell windows: their panels show the pages.
  for (support::Json& entry : windows) {
    const auto& label = entry["label"].get_ref<const std::string&>();
    // A label no panel hosts gives nothing and keeps the flag from its record. For a hosted page
    // the panel wins: a record with false and a panel on show give true.
    if (std::optional<bool> shown = desktop_.panels().hosted_visible(label)) {
      // The key "visible" exists already, so this overwrites a value and adds no member, and the
      // label reference taken above stays valid.
      entry["visible"] = *shown;
    }
  }
  support::Json state = support::Json::object();
  state["trayItems"] = std::move(items);
  state["hotKeys"] = hot_keys_.registered();
  state["windows"] = std::move(windows);
  return state;
}

// Sends only the news of a change, with a null payload; the state itself comes from
// "plugin:launcher|state". Without a launcher window it does nothing. has_window takes mutex_, so
// callers must have released it first.
void ShellCore::launcher_changed() {
  if (!has_window(kLauncherLabel)) return;
  emit_to(kLauncherLabel, kLauncherChangedEvent, nullptr);
}

}  // namespace tarnwick::platform::window_shell
