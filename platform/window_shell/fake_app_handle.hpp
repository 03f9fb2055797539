#pragma once
// The in-memory application handle of unit tests: the shell without a server. Its main
// thread is a thread of its own, running the event loop from construction until the
// exit request or destruction. Pages are stood in for by `invoke` (a call as if from the
// page of a window) and by the record of emitted events. Folders are what the test
// gives (the runtime folder is made at construction); without one, the folder question
// fails.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/window_shell/shell_core.hpp"
#include "support/concurrency/one_shot.hpp"

namespace tarnwick::platform::window_shell {

struct FakeShellOptions {
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> cache_dir;
  std::optional<std::filesystem::path> runtime_dir;
  PackageInfo package{"Tarnwick", "1.0.0"};
  ShellHooks hooks;
  // None: every shell command is refused.
  std::shared_ptr<const PermissionAuthority> permissions;

  static FakeShellOptions with_folders(
      std::optional<std::filesystem::path> data_dir, std::optional<std::filesystem::path> cache_dir,
      std::optional<std::filesystem::path> runtime_dir = std::nullopt) {
    FakeShellOptions options;
    options.data_dir = std::move(data_dir);
    options.cache_dir = std::move(cache_dir);
    options.runtime_dir = std::move(runtime_dir);
    return options;
  }
};

// An event as a page would have received it; `label` none for every page.
struct EmittedEvent {
  std::optional<std::string> label;
  std::string event;
  support::Json payload;
};

class FakeAppHandle final : public ShellCore {
 public:
  explicit FakeAppHandle(FakeShellOptions options = {});
  ~FakeAppHandle() override;

  support::Result<std::filesystem::path, std::string> app_data_dir() const override;
  support::Result<std::filesystem::path, std::string> app_cache_dir() const override;
  support::Result<std::filesystem::path, std::string> app_runtime_dir() const override;
  // Records the code as the exit code and closes the event loop without the run events,
  // as if the process had ended.
  void exit_now(int code) override;

  // A call of `command` from the page of window `label`; the receiver gets the reply.
  support::OneShot<InvokeResult>::Receiver invoke(const std::string& label,
                                                  const std::string& command, support::Json args);
  // The same, waiting for the reply.
  InvokeResult invoke_and_wait(const std::string& label, const std::string& command,
                               support::Json args);

  // Runs `work` on the main thread and waits for it; false when the loop is closed.
  bool on_main_thread(const std::function<void()>& work);
  // Waits until everything posted to the main thread so far has run.
  void drain_main_thread();

  std::vector<EmittedEvent> emitted() const;
  std::vector<std::string> opened_urls() const;
  // What open_url answers from now on (true at first).
  void set_open_url_result(bool opened);
  // Every root-attribute change handed to a page, in order: the label and the message
  // ({"type":"attribute","name":…,"value":…}).
  std::vector<std::pair<std::string, support::Json>> delivered_attributes() const;
  // Test hook: from now on setting a root attribute of `label`'s page fails with `error`
  // (none: succeeds again).
  void refuse_document_attribute(const std::string& label, std::optional<std::string> error);
  ShellResult set_document_attribute(std::string_view label, std::string_view name,
                                     std::optional<std::string> value) override;

  // Run events the loop delivered, in order.
  std::vector<RunEvent::Kind> run_events() const;
  // Waits for the loop to end after an exit request; its exit code.
  int wait_for_exit();

 protected:
  std::string page_url(const WindowConfig& config, const std::string& token) const override;
  void window_built(const std::string&, const std::string&) override {}
  void window_destroyed(const std::string&) override {}
  void deliver_event(std::optional<std::string_view> label, std::string_view event,
                     const std::string& message, const support::Json& payload) override;
  void deliver_attribute(const std::string& label, const std::string& message) override;

 private:
  std::optional<std::filesystem::path> data_dir_;
  std::optional<std::filesystem::path> cache_dir_;
  std::optional<std::filesystem::path> runtime_dir_;
  mutable std::mutex record_mutex_;
  std::vector<EmittedEvent> emitted_;
  std::vector<std::string> opened_urls_;
  std::vector<std::pair<std::string, support::Json>> attributes_;
  std::map<std::string, std::string, std::less<>> refused_attributes_;
  bool open_url_result_ = true;
  std::vector<RunEvent::Kind> run_events_;
  std::optional<int> exit_code_;
  std::condition_variable exited_;
  std::thread main_thread_;
};

}  // namespace tarnwick::platform::window_shell
