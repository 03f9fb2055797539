/*
 * Serves the application's windows as pages of a loopback server. build() settles the folders and
 * the single-instance guard, then start() brings up the server, the windows, the setup hook and
 * last the hand-over of later launches. A connecting page passes through authenticate() to
 * page_connected(), which keeps one LoopbackPage per label in pages_. Commands flow from
 * on_message() to the shell core and replies return over the page's link; events go out through
 * deliver_event() to pages that listen. The mutexes here are released before a link is used, and
 * shut_down() takes everything down in an order that matters.
 */
#include "platform/window_shell/loopback_shell.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/window_shell/page_message.hpp"
#include "support/fatal.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::platform::window_shell {
namespace {

// Gives {"type":"closing","reason":...}, the text for a page being disconnected and also for one
// the server refuses.
std::string closing_message(std::string_view reason) {
  support::Json message = support::Json::object();
  message["type"] = "closing";
  message["reason"] = std::string(reason);
  return support::to_compact_json(message);
}

std::string url_file_name(const std::string& label) {
  std::string name = label;
  for (char& c : name) {
    // A label "a/b:c" becomes "a_b_c.url", so a slash cannot lead into another folder. Writing and
    // unlinking both go through this function and so meet the same file.
    if (c == '/' || c == ':') c = '_';
  }
  return name + ".url";
}

// The strict policy every response carries: scripts and styles only from this server,
// no inline code, connections only back to it.
std::string content_security_policy(std::uint16_t port) {
  const std::string p = std::to_string(port);
  return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
         "font-src 'self'; connect-src 'self' ws://127.0.0.1:" +
         p + " ws://localhost:" + p +
         "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'";
}

}  // namespace

// One connected page: the shell's side of its connection.
class LoopbackPage final : public PageSession,
                           public PageEndpoint,
                           public std::enable_shared_from_this<LoopbackPage> {
 public:
  LoopbackPage(LoopbackShell& shell, std::shared_ptr<PageLink> link, std::string label)
      : shell_(shell), link_(std::move(link)), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  std::uint64_t listen(const std::string& event) override {
    std::lock_guard lock(mutex_);
    // Counting up before use makes the first id 1, and an id is not given out again after
    // unlisten().
    const std::uint64_t id = ++last_listener_;
    listeners_[id] = event;
    return id;
  }

  bool unlisten(std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    return listeners_.erase(id) > 0;
  }

  // One match is enough: a page that registered an event three times still gets it once.
  bool listens_to(std::string_view event) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, name] : listeners_) {
      if (name == event) return true;
    }
    return false;
  }

  // Copies the pointer under the lock, so the caller can send without holding it and the link
  // survives a disconnect() meanwhile. Null once the page is disconnected or closed.
  std::shared_ptr<PageLink> link() const {
    std::lock_guard lock(mutex_);
    return link_;
  }

  // Tells the page why it is being disconnected, and forgets it.
  void disconnect(std::string_view reason) {
    std::shared_ptr<PageLink> link;
    {
      std::lock_guard lock(mutex_);
      // Moving the link out leaves link_ null, so a second call sends nothing. The close below
      // runs unlocked because on_closed() takes this same mutex.
      link = std::move(link_);
      listeners_.clear();
    }
    if (link) link->close(closing_message(reason));
  }

  // Returns true for an invoke only. Loaded and drag are passed to the shell and give false, as
  // does an ignored message, which has no effect.
  bool on_message(std::string text) override {
    PageMessage message = read_page_message(text);
    if (std::holds_alternative<PageMessage::ProtocolError>(message.value)) {
      disconnect("protocol");
      return false;
    }
    if (auto* call = std::get_if<PageMessage::Invoke>(&message.value)) {
      invoke(*call);
      return true;
    }
    if (std::holds_alternative<PageMessage::Loaded>(message.value)) {
      shell_.page_load(label_, PageLoadPhase::Finished);
    } else if (auto* drag = std::get_if<PageMessage::Drag>(&message.value)) {
      shell_.page_drag(label_, std::move(drag->event));
    }
    return false;
  }

  // Drops the link first, so a command that finishes later finds none to reply on, then leaves the
  // shell's map without holding mutex_.
  void on_closed() override {
    {
      std::lock_guard lock(mutex_);
      link_.reset();
    }
    shell_.page_closed(*this);
  }

 private:
  void invoke(PageMessage::Invoke& call) {
    // The responder may run after the page is gone, so it holds the page weakly and drops the
    // result when page or link no longer exists. The id ties the answer to its call: success for
    // call 7 gives id 7, ok true and a "value"; failure gives an "error" instead.
    std::weak_ptr<LoopbackPage> weak = weak_from_this();
    const std::string command = call.command;
    InvokeResponder responder(command, [weak, id = call.id](InvokeResult result) {
      auto page = weak.lock();
      if (!page) return;
      auto link = page->link();
      if (!link) return;
      support::Json reply = support::Json::object();
      reply["type"] = "reply";
      reply["id"] = id;
      reply["ok"] = result.ok;
      reply[result.ok ? "value" : "error"] = std::move(result.value);
      link->reply(support::to_compact_json(reply));
    });
    // shared_from_this() needs a page owned by a shared_ptr, as page_connected() creates it.
    shell_.invoke_from_page(shared_from_this(), command, std::move(call.args),
                            std::move(responder));
  }

  LoopbackShell& shell_;
  mutable std::mutex mutex_;
  std::shared_ptr<PageLink> link_;
  std::string label_;
  std::map<std::uint64_t, std::string> listeners_;
  std::uint64_t last_listener_ = 0;
};

support::Result<LoopbackShell::Built, std::string> LoopbackShell::build(ShellContext context,
                                                                        ShellHooks hooks,
                                                                        LoopbackOptions options) {
  // Worked out before options is moved into the shell below; the guard may then replace either
  // one.
  FolderResult data = app_data_dir_for(options.folders);
  FolderResult runtime = runtime_dir_for(options.folders);
  std::unique_ptr<SingleInstanceGuard> guard;
  if (options.single_instance) {
    auto acquired =
        SingleInstanceGuard::acquire({data, runtime}, options.launch_args, options.launch_cwd);
    // In this case and the next the launch ends here, before a shell exists, so no server or
    // window is started.
    if (auto* handed = std::get_if<SingleInstanceGuard::HandedOff>(&acquired)) {
      return Built(std::move(*handed));
    }
    if (auto* silent = std::get_if<SingleInstanceGuard::NotAnswering>(&acquired)) {
      return Built(*silent);
    }
    guard = std::move(std::get<std::unique_ptr<SingleInstanceGuard>>(acquired));
    // Unguarded, the data folder could be written beside another instance: this run
    // goes without it, as without a data folder at all.
    if (guard->data_unavailable()) {
      data = support::unexpected(*guard->data_unavailable());
    } else if (!guard->data_folder().empty()) {
      data = guard->data_folder();
    }
    if (guard->runtime_unavailable()) {
      runtime = support::unexpected(*guard->runtime_unavailable());
    }
  }
  auto shell =
      std::make_unique<LoopbackShell>(std::move(context), std::move(hooks), std::move(options));
  // These replace the folders the constructor worked out by itself, and must be in place before
  // start(), which creates and cleans folders by them.
  shell->data_dir_ = std::move(data);
  shell->runtime_dir_ = std::move(runtime);
  shell->guard_ = std::move(guard);
  // On an error the shell is destroyed on return, and its destructor stops the server, removes the
  // run's files and lets the guard go.
  TW_RETURN_IF_ERROR(shell->start());
  return Built(std::move(shell));
}

// The base is initialised first and reads context before it is moved into context_. The folder
// members read options_, not the moved-from options, which relies on options_ being declared
// before them.
LoopbackShell::LoopbackShell(ShellContext context, ShellHooks hooks, LoopbackOptions options)
    : ShellCore(context.package, std::move(hooks), context.permissions),
      context_(std::move(context)),
      options_(std::move(options)),
      data_dir_(app_data_dir_for(options_.folders)),
      cache_dir_(app_cache_dir_for(options_.folders)),
      runtime_dir_(runtime_dir_for(options_.folders)) {}

// After run() this second shut_down() finds no server and run_files_removed_ already set. The
// steps come ahead of member destruction because the server's handlers and the signal watcher call
// back through this object.
LoopbackShell::~LoopbackShell() {
  stop_tasks();
  shut_down();
  close_main_loop();
}

support::Result<void, std::string> LoopbackShell::start() {
  // Leftovers are cleared only under the runtime folder's lock; without it they could belong to a
  // running instance.
  if (holds_runtime_folder()) {
    // What an instance that was killed left there.
    remove_run_files();
  } else if (runtime_dir_ && !guard_) {
    // A failure turns runtime_dir_ into an error, which window_built(), window_destroyed() and
    // shut_down() test before they touch the folder.
    if (auto made = create_private_folder(*runtime_dir_); !made) {
      runtime_dir_ = support::unexpected(made.error());
    } else {
      ::chmod(runtime_dir_->c_str(), 0700);
    }
  }
  if (!runtime_dir_) {
    support::diag("no runtime folder for this run (" + runtime_dir_.error() +
                  "): the window addresses are only printed, and a later launch cannot be "
                  "handed to this one");
  }
  for (const auto& folder : {data_dir_, cache_dir_}) {
    if (!folder) continue;  // asking for it later gives the error
    if (auto created = create_private_folder(*folder); !created) support::diag(created.error());
  }
  set_url_opener(options_.url_opener);
  set_notification_sender(options_.notification_sender);

  ServerHandlers handlers;
  handlers.authenticate = [this](std::string_view first) { return authenticate(first); };
  handlers.connected = [this](std::shared_ptr<PageLink> link, const std::string& label) {
    return page_connected(std::move(link), label);
  };
  handlers.refusal_message = closing_message("refused");
  // Passed as a function of the port, since port_ is set only once the server has started. The
  // windows are built after that, because page_url() puts port_ in their addresses.
  handlers.content_security_policy = content_security_policy;
  server_ = std::make_unique<LoopbackServer>(context_.assets, std::move(handlers));
  TW_ASSIGN_OR_RETURN(port_, server_->start(options_.io_threads));

  for (const auto& window : context_.windows) TW_RETURN_IF_ERROR(build_window(window));
  WindowConfig launcher;
  launcher.label = std::string(kLauncherLabel);
  launcher.page = "launcher.html";
  launcher.title = context_.package.name;
  TW_RETURN_IF_ERROR(build_window(launcher));

  if (options_.exit_on_signals) {
    signals_ = std::make_unique<ExitSignalWatcher>([this](int) { request_exit(0); });
  }
  if (options_.prepare) options_.prepare(*this);
  TW_RETURN_IF_ERROR(run_setup());
  // Serving starts last, so a later launch reaches second_instance() after the windows exist and
  // the setup has run. The answer sent back is the launcher's line, which needs the launcher
  // window built above.
  if (guard_) {
    guard_->serve([this](std::vector<std::string> args, std::string cwd) {
      second_instance(std::move(args), std::move(cwd));
      return launcher_line() + "\n";
    });
  }
  return {};
}

support::Result<std::filesystem::path, std::string> LoopbackShell::app_data_dir() const {
  return data_dir_;
}

std::optional<support::UniqueFd> LoopbackShell::app_data_dir_handle() const {
  // An unguarded run has no handle to give, though app_data_dir() may still return a path.
  if (!guard_ || guard_->data_folder().empty()) return std::nullopt;
  return guard_->data_folder_handle();
}

support::Result<std::filesystem::path, std::string> LoopbackShell::app_cache_dir() const {
  return cache_dir_;
}

support::Result<std::filesystem::path, std::string> LoopbackShell::app_runtime_dir() const {
  return runtime_dir_;
}

// _exit() runs no destructors and flushes no stdio buffers, so the shutdown and both flushes are
// done by hand first.
void LoopbackShell::exit_now(int code) {
  shut_down();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

int LoopbackShell::run(RunEventHandler on_run_event) {
  const int code = run_event_loop(std::move(on_run_event));
  shut_down();
  return code;
}

// Reached from run(), exit_now() and the destructor, so each step has to bear being repeated.
void LoopbackShell::shut_down() {
  signals_.reset();
  if (server_) {
    // The pages are told before stop(), while their links can still carry the closing message.
    disconnect_pages("shutdown");
    server_->stop();
    server_.reset();
  }
  // The first call's exchange returns false, which makes first true. A later call gets true back
  // and leaves the folder alone, since by then it may belong to a new instance.
  const bool first = runtime_dir_ && !run_files_removed_.exchange(true);
  if (first) {
    // Has to be asked while guard_ still exists: after the reset below the answer would be false.
    if (holds_runtime_folder()) {
      remove_run_files();
    } else {
      // Only what this shell wrote: the folder may hold another run's files.
      for (const auto& label : window_labels()) {
        ::unlink((*runtime_dir_ / url_file_name(label)).c_str());
      }
    }
  }
  // The guard's files go last, with the locks: until then no other launch runs here.
  guard_.reset();
  // Only when nothing else is left in it.
  if (first) ::rmdir(runtime_dir_->c_str());
}

bool LoopbackShell::holds_runtime_folder() const {
  return guard_ && !guard_->runtime_lock_path().empty();
}

// Goes by name and type together: a regular file "main.url" and a folder "capture-1" are removed,
// a plain file "capture-1" stays. A folder that cannot be opened yields no entries, as ec takes
// the error.
void LoopbackShell::remove_run_files() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(*runtime_dir_, ec)) {
    const std::string name = entry.path().filename().string();
    std::error_code type_error;
    // symlink_status() does not follow links, so a symbolic link named "main.url" is not a regular
    // file and is left.
    const auto type = entry.symlink_status(type_error).type();
    if (type_error) continue;
    const bool address = name.ends_with(".url") && type == std::filesystem::file_type::regular;
    const bool working =
        name.starts_with("capture-") && type == std::filesystem::file_type::directory;
    if (address || working) std::filesystem::remove_all(entry.path(), ec);
  }
}

std::string LoopbackShell::launcher_line() const {
  // With no launcher window the line simply ends after the label and a space.
  auto url = window_url(kLauncherLabel);
  return "tarnwick: window " + std::string(kLauncherLabel) + " " + url.value_or("");
}

void LoopbackShell::disconnect_pages(std::string_view reason) {
  std::vector<std::shared_ptr<LoopbackPage>> pages;
  {
    // The map is emptied under the lock and the pages are disconnected afterwards, because a
    // closing page comes back through page_closed(), which takes pages_mutex_.
    std::lock_guard lock(pages_mutex_);
    for (auto& [label, page] : pages_) pages.push_back(page);
    pages_.clear();
  }
  for (auto& page : pages) page->disconnect(reason);
}

std::optional<std::string> LoopbackShell::authenticate(std::string_view first_message) const {
  auto parsed = support::parse_json(first_message);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto type = parsed->find("type");
  auto token = parsed->find("token");
  // Accepts {"type":"hello","token":"..."} and gives nullopt for other shapes. The label comes
  // from the token alone, so a label in the message has no effect.
  if (type == parsed->end() || *type != "hello" || token == parsed->end() || !token->is_string()) {
    return std::nullopt;
  }
  return label_for_token(token->get_ref<const std::string&>());
}

std::shared_ptr<PageEndpoint> LoopbackShell::page_connected(std::shared_ptr<PageLink> link,
                                                            const std::string& label) {
  auto page = std::make_shared<LoopbackPage>(*this, link, label);
  std::shared_ptr<LoopbackPage> older;
  {
    std::lock_guard lock(pages_mutex_);
    // A new label gets an empty slot here, which leaves older null. Otherwise the new page is in
    // place before the older one is disconnected.
    auto& slot = pages_[label];
    older = std::move(slot);
    slot = page;
  }
  if (older) older->disconnect("superseded");
  // The page's data comes first, before any reply or event.
  link->send(support::to_compact_json(page_start_message(label)));
  // Reports only the start of loading; Finished follows when the page sends "loaded".
  page_load(label, PageLoadPhase::Started);
  return page;
}

void LoopbackShell::page_closed(const LoopbackPage& page) {
  std::lock_guard lock(pages_mutex_);
  auto found = pages_.find(page.label());
  // Compares the page itself, not just its label: a superseded page that closes late finds its
  // successor here and must leave it in the map.
  if (found != pages_.end() && found->second.get() == &page) pages_.erase(found);
}

// A snapshot, so callers can send without holding pages_mutex_ while the pages stay alive. A page
// in it may be disconnected meanwhile, so its link has to be checked for null.
std::vector<std::shared_ptr<LoopbackPage>> LoopbackShell::live_pages() const {
  std::lock_guard lock(pages_mutex_);
  std::vector<std::shared_ptr<LoopbackPage>> pages;
  for (const auto& [label, page] : pages_) pages.push_back(page);
  return pages;
}

// The token stands in the fragment, which a browser leaves out of its HTTP request; the page
// itself has to send it in the hello message.
std::string LoopbackShell::page_url(const WindowConfig& config, const std::string& token) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + config.page + "#token=" + token;
}

void LoopbackShell::window_built(const std::string& label, const std::string& url) {
  // The file comes before the printed line, so whoever reads the line can already look for it. The
  // flush below makes the line appear at once even when the output is a pipe.
  if (runtime_dir_) write_url_file(*runtime_dir_ / url_file_name(label), url);
  std::fprintf(options_.window_lines, "tarnwick: window %s %s\n", label.c_str(), url.c_str());
  std::fflush(options_.window_lines);
}

// Starts from a new file: the old one is unlinked, and O_EXCL fails if another appears in between.
// fchmod() sets exactly 0600, whatever the umask took away. A failure is only reported, and the
// window goes on without the file.
void LoopbackShell::write_url_file(const std::filesystem::path& path, const std::string& url) {
  ::unlink(path.c_str());
  support::UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const std::string line = url + "\n";
  if (!file.valid() || ::fchmod(file.get(), 0600) != 0 ||
      ::write(file.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    support::diag("could not write " + path.string() + ": " + std::strerror(errno));
  }
}

// Takes the page out of the map first and disconnects it without the lock; its later page_closed()
// then finds no entry of its own.
void LoopbackShell::window_destroyed(const std::string& label) {
  std::shared_ptr<LoopbackPage> page;
  {
    std::lock_guard lock(pages_mutex_);
    auto found = pages_.find(label);
    if (found != pages_.end()) {
      page = std::move(found->second);
      pages_.erase(found);
    }
  }
  if (page) page->disconnect("window-closed");
  if (runtime_dir_) ::unlink((*runtime_dir_ / url_file_name(label)).c_str());
}

// Without a label the event goes to the pages that listen to it; with "main", only to that
// window's page, and only if it listens.
void LoopbackShell::deliver_event(std::optional<std::string_view> label, std::string_view event,
                                  const std::string& message, const support::Json&) {
  for (const auto& page : live_pages()) {
    if (label && page->label() != *label) continue;
    if (!page->listens_to(event)) continue;
    auto link = page->link();
    if (!link) continue;
    if (replaces_older(event)) {
      link->send_latest(std::string(event), message);
    } else {
      link->send(message);
    }
  }
}

// Unlike an event, an attribute needs no listener: the window's page gets it whenever it has a
// link.
void LoopbackShell::deliver_attribute(const std::string& label, const std::string& message) {
  for (const auto& page : live_pages()) {
    if (page->label() != label) continue;
    if (auto link = page->link()) link->send(message);
  }
}

}  // namespace tarnwick::platform::window_shell
