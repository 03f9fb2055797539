/*
 * Runs the shell core on a thread of its own and records what would otherwise reach pages or the
 * system. Calls enter through invoke, which poses as a page and hands back a one-shot receiver,
 * while events, attributes, opened URLs and run events come in through overrides and callbacks and
 * are appended to lists. Those lists, the exit code and the test switches share record_mutex_, and
 * the getters return copies taken under it. The constructor returns only once the loop runs, and
 * the destructor must end the loop before it joins the thread.
 */
#include "platform/window_shell/fake_app_handle.hpp"

#include <atomic>
#include <latch>

#include "support/json.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::platform::window_shell {
namespace {

// The page of a window, for calls the test makes: subscriptions are only counted.
class FakePageSession final : public PageSession {
 public:
  explicit FakePageSession(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  // Ids start at 1 in each session, and invoke makes a new session for each call, so a single
  // listen through invoke gets 1.
  std::uint64_t listen(const std::string&) override { return ++next_id_; }
  bool unlisten(std::uint64_t) override { return true; }

 private:
  std::string label_;
  std::atomic<std::uint64_t> next_id_{0};
};

}  // namespace

FakeAppHandle::FakeAppHandle(FakeShellOptions options)
    : ShellCore(std::move(options.package), std::move(options.hooks),
                std::move(options.permissions)),
      data_dir_(std::move(options.data_dir)),
      cache_dir_(std::move(options.cache_dir)),
      runtime_dir_(std::move(options.runtime_dir)) {
  // As the loopback shell makes its runtime folder before the setup.
  if (runtime_dir_) {
    std::error_code ignored;
    // A failure is dropped here: app_runtime_dir still returns the path, and the error shows up
    // only when a test uses the folder.
    std::filesystem::create_directories(*runtime_dir_, ignored);
  }
  set_url_opener([this](std::string_view url) {
    std::lock_guard lock(record_mutex_);
    // The URL is recorded whatever the answer, so opened_urls also holds those the opener reported
    // as not opened.
    opened_urls_.emplace_back(url);
    return open_url_result_;
  });
  set_notification_sender([](const Notification&) -> ShellResult { return {}; });
  // Started last in the body, because the loop's callback uses the record members and the hooks
  // set above.
  main_thread_ = std::thread([this] {
    const int code = run_event_loop([this](AppHandle&, const RunEvent& event) {
      std::lock_guard lock(record_mutex_);
      run_events_.push_back(event.kind);
    });
    {
      std::lock_guard lock(record_mutex_);
      if (!exit_code_) exit_code_ = code;  // exit_now gave it already
    }
    exited_.notify_all();
  });
  // Until the loop runs, the constructing thread counts as the main thread; posted work
  // only runs inside the loop, so once it has run the test's thread is no longer taken
  // for the main thread.
  drain_main_thread();
}

// The loop has to be closed before the join, or the join would not return; the join has to come
// before the members go, since the thread still writes the exit code and signals exited_ after the
// loop ends.
FakeAppHandle::~FakeAppHandle() {
  stop_tasks();
  request_exit(0);
  close_main_loop();
  main_thread_.join();
}

support::Result<std::filesystem::path, std::string> FakeAppHandle::app_data_dir() const {
  if (!data_dir_) return support::unexpected(std::string("the fake shell has no data folder"));
  return *data_dir_;
}

support::Result<std::filesystem::path, std::string> FakeAppHandle::app_cache_dir() const {
  if (!cache_dir_) return support::unexpected(std::string("the fake shell has no cache folder"));
  return *cache_dir_;
}

support::Result<std::filesystem::path, std::string> FakeAppHandle::app_runtime_dir() const {
  if (!runtime_dir_) {
    return support::unexpected(std::string("the fake shell has no runtime folder"));
  }
  return *runtime_dir_;
}

void FakeAppHandle::exit_now(int code) {
  {
    // The code is stored before the loop closes, so the main thread finds it set and leaves it
    // alone.
    std::lock_guard lock(record_mutex_);
    exit_code_ = code;
  }
  close_main_loop();
  exited_.notify_all();
}

support::OneShot<InvokeResult>::Receiver FakeAppHandle::invoke(const std::string& label,
                                                               const std::string& command,
                                                               support::Json args) {
  auto [reply, answer] = support::OneShot<InvokeResult>::make();
  // Shared ownership keeps the lambda copyable, whether or not the sender itself can be copied.
  auto sender = std::make_shared<support::OneShot<InvokeResult>::Sender>(std::move(reply));
  InvokeResponder responder(command,
                            [sender](InvokeResult result) { sender->send(std::move(result)); });
  invoke_from_page(std::make_shared<FakePageSession>(label), command, std::move(args),
                   std::move(responder));
  return std::move(answer);
}

InvokeResult FakeAppHandle::invoke_and_wait(const std::string& label, const std::string& command,
                                            support::Json args) {
  auto answer = invoke(label, command, std::move(args));
  auto result = answer.wait();
  // An empty wait means that no reply will come; it becomes a rejection, so callers have one kind
  // of result to compare.
  if (!result) return InvokeResult::rejected(unanswered_command_error(command));
  return std::move(*result);
}

bool FakeAppHandle::on_main_thread(const std::function<void()>& work) {
  std::latch done(1);
  // Capturing the latch and `work` by reference works because this call stays blocked until the
  // lambda has counted down.
  if (!run_on_main_thread([&] {
        work();
        done.count_down();
      })) {
    return false;
  }
  done.wait();
  return true;
}

// The empty job queues behind the work posted earlier, so its end marks the end of that work. With
// the loop closed this returns at once.
void FakeAppHandle::drain_main_thread() {
  (void)on_main_thread([] {});
}

std::vector<EmittedEvent> FakeAppHandle::emitted() const {
  std::lock_guard lock(record_mutex_);
  return emitted_;
}

std::vector<std::string> FakeAppHandle::opened_urls() const {
  std::lock_guard lock(record_mutex_);
  return opened_urls_;
}

std::vector<std::pair<std::string, support::Json>> FakeAppHandle::delivered_attributes() const {
  std::lock_guard lock(record_mutex_);
  return attributes_;
}

void FakeAppHandle::refuse_document_attribute(const std::string& label,
                                              std::optional<std::string> error) {
  std::lock_guard lock(record_mutex_);
  if (error) {
    refused_attributes_[label] = std::move(*error);
  } else {
    refused_attributes_.erase(label);
  }
}

ShellResult FakeAppHandle::set_document_attribute(std::string_view label, std::string_view name,
                                                  std::optional<std::string> value) {
  {
    // The lock ends with this block: deliver_attribute takes the same non-recursive mutex, so
    // holding it across the base call could deadlock.
    std::lock_guard lock(record_mutex_);
    if (auto refused = refused_attributes_.find(label); refused != refused_attributes_.end()) {
      return support::unexpected(refused->second);
    }
  }
  return ShellCore::set_document_attribute(label, name, std::move(value));
}

void FakeAppHandle::deliver_attribute(const std::string& label, const std::string& message) {
  std::lock_guard lock(record_mutex_);
  auto parsed = support::parse_json(message);
  // A message that is not valid JSON is kept as a JSON string, so the record still shows it.
  attributes_.emplace_back(label, parsed ? *parsed : support::Json(message));
}

void FakeAppHandle::set_open_url_result(bool opened) {
  std::lock_guard lock(record_mutex_);
  open_url_result_ = opened;
}

std::vector<RunEvent::Kind> FakeAppHandle::run_events() const {
  std::lock_guard lock(record_mutex_);
  return run_events_;
}

int FakeAppHandle::wait_for_exit() {
  std::unique_lock lock(record_mutex_);
  // The predicate covers an exit that came before this call as well as spurious wake-ups. Without
  // an exit this blocks for good.
  exited_.wait(lock, [&] { return exit_code_.has_value(); });
  return *exit_code_;
}

std::string FakeAppHandle::page_url(const WindowConfig& config, const std::string& token) const {
  return "fake://" + config.label + "/" + config.page + "#token=" + token;
}

void FakeAppHandle::deliver_event(std::optional<std::string_view> label, std::string_view event,
                                  const std::string&, const support::Json& payload) {
  // The serialized message goes unused, as the record keeps the payload itself; a missing label is
  // stored as none.
  std::lock_guard lock(record_mutex_);
  emitted_.push_back(EmittedEvent{label ? std::optional<std::string>(*label) : std::nullopt,
                                  std::string(event), payload});
}

}  // namespace tarnwick::platform::window_shell
