/*
 * Puts a recording relay between the run and the real core: the app manages the relay's handle, so
 * what the run sends is noted on the relay's thread and then taken by the intercept or passed to
 * the core. Tests read the records under the relay's mutex or wait for a count. Teardown waits for
 * an expected rescan, if any, and then closes the relay.
 */
#include "src/screenshot_drop/drop_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/screenshot_discovery/pictures_folder_source.hpp"
#include "src/screenshot_drop/drop_latest_screenshot.hpp"
#include "support/captured_stderr.hpp"
#include "support/json.hpp"

namespace tarnwick::screenshot_drop::testing {

RelayCore::RelayCore(core::CoreHandle target) : target_(std::move(target)) {
  thread_ = std::jthread([this] {
    while (auto message = queue_->receive()) {
      Intercept intercept;
      {
        std::lock_guard lock(mutex_);
        kinds_.push_back(message->index());
        if (auto* toast = std::get_if<core::msg::ShowToast>(&*message)) {
          toasts_.push_back(toast->request);
        }
        // Copied out so that the intercept runs without the lock; one that calls count() or
        // toasts() would otherwise deadlock on the same mutex.
        intercept = intercept_;
      }
      if (!(intercept && intercept(*message))) target_.send(std::move(*message));
      passed_.notify_all();
    }
  });
}

void RelayCore::set_intercept(Intercept intercept) {
  std::lock_guard lock(mutex_);
  intercept_ = std::move(intercept);
}

void RelayCore::close() {
  // Closing comes first, because the thread leaves its loop only once receive() gives nothing. The
  // joinable check lets close() run twice, as it does when the harness closes the relay and the
  // relay's destructor follows.
  queue_->close();
  if (thread_.joinable()) thread_.join();
}

std::size_t RelayCore::count_index(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return std::count(kinds_.begin(), kinds_.end(), index);
}

// The kind is noted before the message is sent on, so true means the relay has received `n`, not
// that the core has handled them. False when ten seconds pass first.
bool RelayCore::wait_for_index(std::size_t index, std::size_t n) const {
  std::unique_lock lock(mutex_);
  return passed_.wait_for(lock, std::chrono::seconds(10), [&] {
    return static_cast<std::size_t>(std::count(kinds_.begin(), kinds_.end(), index)) >= n;
  });
}

std::vector<core::ToastRequest> RelayCore::toasts() const {
  std::lock_guard lock(mutex_);
  return toasts_;
}

support::Result<void, capture::ClipboardWriteError> RecordingClipboard::write_text(
    std::string_view text) {
  std::lock_guard lock(mutex_);
  writes_.emplace_back(text);
  return {};
}

std::vector<std::string> RecordingClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

screenshot_discovery::FileInspector TestFiles::inspector() const {
  // Copies the list, since the TestFiles passed to pictures_source() is gone once the source is
  // returned.
  return [pretend = pretend](
             const std::filesystem::path& path) -> std::optional<screenshot_discovery::FileFacts> {
    for (const auto& [name, born] : pretend) {
      if (path == name) return screenshot_discovery::FileFacts{true, 3, born, born};
    }
    auto facts = screenshot_discovery::read_file_facts(path);
    // With the birth time cleared, the age that shot() sets through the modification time is the
    // one to go by.
    if (facts) facts->born.reset();
    return facts;
  };
}

DropHarness::DropHarness() {
  store.open();
  app.manage(relay.handle());
  session = std::make_shared<capture::CaptureSession>(
      store.shared_store(), capture::StagingArea(home.path() / "staging"), clipboard, nullptr);
  app.manage(session);
}

DropHarness::~DropHarness() {
  if (rescan_expected) relay.wait_for<core::msg::RequestPriorityScan>(6);
  relay.close();
}

std::string DropHarness::shot(const std::string& name, std::chrono::minutes age,
                              const std::string& bytes) {
  const std::string path = home.write(name, bytes);
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - age));
  return path;
}

std::shared_ptr<screenshot_discovery::ScreenshotSource> DropHarness::pictures_source(
    TestFiles files) {
  // The environment is given by hand, so the HOME and XDG_CONFIG_HOME of the test process are not
  // read for it.
  return std::make_shared<screenshot_discovery::PicturesFolderSource>(
      screenshot_discovery::DiscoveryEnvironment{home.path().string(), std::nullopt},
      files.inspector());
}

std::string DropHarness::run(std::shared_ptr<const screenshot_discovery::ScreenshotSource> source) {
  // A capture whose file has no name: the hanging-folder test is ended by its time-out in
  // the middle of a drop.
  support::CapturedStderr captured;
  screenshot_drop::run(app, RunSeams{std::move(source)});
  std::string log = captured.take();
  // Only ever set here, so one run that began a Drop counts for the rest of the test, whatever
  // later runs print.
  if (log.find(" began drop-") != std::string::npos) rescan_expected = true;
  return log;
}

core::AppSnapshot DropHarness::snapshot() {
  auto snapshot = core.handle->snapshot();
  EXPECT_TRUE(snapshot.has_value());
  // The failed expectation does not stop the test; an empty snapshot lets it go on.
  return snapshot.value_or(core::AppSnapshot{});
}

std::vector<std::string> DropHarness::record_ids() {
  std::vector<std::string> ids;
  // A missing index file counts as no records, and the parse below is not reached.
  if (!store.data().exists("captures.json")) return ids;
  const std::string text = store.index_text();
  const support::Json index = support::Json::parse(text);
  for (const auto& record : index["records"]) {
    ids.push_back(record["id"].get<std::string>());
  }
  return ids;
}

std::vector<std::string> messages_of(const std::vector<core::ToastRequest>& toasts) {
  std::vector<std::string> messages;
  for (const auto& toast : toasts) messages.push_back(toast.message);
  return messages;
}

}  // namespace tarnwick::screenshot_drop::testing
