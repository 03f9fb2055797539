#pragma once
// Test support for Drop Latest Screenshot runs: the real core actor and capture store in
// temporary folders, the in-memory shell holding both, a recording clipboard, a home
// folder for screenshots, and a relay in front of the core that records what the run
// asked of it (and may answer a request itself).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/actor/loop/running_core_fixture.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture_store/store_fixture.hpp"
#include "src/screenshot_discovery/screenshot_source.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::screenshot_drop::testing {

// The position of message kind T in the core's message variant.
template <typename T, typename... Kinds>
constexpr std::size_t kind_index(const std::variant<Kinds...>*) {
  constexpr bool matches[] = {std::is_same_v<T, Kinds>...};
  for (std::size_t i = 0; i < sizeof...(Kinds); ++i) {
    if (matches[i]) return i;
  }
  return sizeof...(Kinds);
}
template <typename T>
constexpr std::size_t kind_index_of = kind_index<T>(static_cast<const core::CoreMsg*>(nullptr));

// Passes every message on to `target`, recording its kind and the toasts asked for. A
// message `intercept` takes (answering it itself) is not passed on.
class RelayCore {
 public:
  using Intercept = std::function<bool(core::CoreMsg&)>;

  explicit RelayCore(core::CoreHandle target);
  ~RelayCore() { close(); }
  RelayCore(const RelayCore&) = delete;
  RelayCore& operator=(const RelayCore&) = delete;

  core::CoreHandle handle() const { return core::CoreHandle(queue_); }
  void set_intercept(Intercept intercept);
  void close();

  template <typename T>
  std::size_t count() const {
    return count_index(kind_index_of<T>);
  }
  // Waits up to ten seconds for `n` messages of kind T.
  template <typename T>
  bool wait_for(std::size_t n) const {
    return wait_for_index(kind_index_of<T>, n);
  }
  std::vector<core::ToastRequest> toasts() const;

 private:
  std::size_t count_index(std::size_t index) const;
  bool wait_for_index(std::size_t index, std::size_t n) const;

  core::CoreHandle target_;
  std::shared_ptr<core::CoreQueue> queue_ =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  mutable std::mutex mutex_;
  mutable std::condition_variable passed_;
  Intercept intercept_;
  std::vector<std::size_t> kinds_;
  std::vector<core::ToastRequest> toasts_;
  std::jthread thread_;
};

class RecordingClipboard final : public capture::ClipboardPort {
 public:
  support::Result<void, capture::ClipboardWriteError> write_text(std::string_view text) override;
  std::vector<std::string> writes() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;
};

// Reads files as they are, except that the modification time stands for the birth time
// (no call sets a birth time), and the paths in `pretend` read as regular files of three
// bytes born at their instant, whether they exist or not.
struct TestFiles {
  std::vector<std::pair<std::string, support::WallInstant>> pretend;
  screenshot_discovery::FileInspector inspector() const;
};

// A source that answers with what the test scripted: by default a query finding nothing
// on an indexed volume, and no screenshot folder.
class ScriptedSource final : public screenshot_discovery::ScreenshotSource {
 public:
  using Query = support::Result<std::vector<screenshot_discovery::RawRecord>,
                                screenshot_discovery::DiscoveryError>;

  explicit ScriptedSource(
      screenshot_discovery::FileInspector inspect = screenshot_discovery::read_file_facts)
      : ScreenshotSource(std::move(inspect)) {}

  Query query() const override { return on_query(); }
  screenshot_discovery::IndexState index_state() const override { return on_index_state(); }
  std::optional<std::filesystem::path> screenshot_location() const override {
    return on_location();
  }

  std::function<Query()> on_query = [] { return Query(); };
  std::function<screenshot_discovery::IndexState()> on_index_state = [] {
    return screenshot_discovery::IndexState::Indexing;
  };
  std::function<std::optional<std::filesystem::path>()> on_location = [] {
    return std::optional<std::filesystem::path>();
  };
};

class DropHarness {
 public:
  DropHarness();
  ~DropHarness();

  // Writes `name` under the home folder, modified `age` ago; its full path.
  std::string shot(const std::string& name, std::chrono::minutes age,
                   const std::string& bytes = "png-bytes");
  // The Linux source over the home folder, reading files through `files`.
  std::shared_ptr<screenshot_discovery::ScreenshotSource> pictures_source(TestFiles files = {});
  // Runs once with `source`; what it wrote on standard error.
  std::string run(std::shared_ptr<const screenshot_discovery::ScreenshotSource> source);
  core::AppSnapshot snapshot();
  // The ids of the records in "captures.json".
  std::vector<std::string> record_ids();

  capture_store::testing::StoreFixture store;
  core::testing::RunningCore core;
  RelayCore relay{*core.handle};
  platform::window_shell::FakeAppHandle app;
  std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
  std::shared_ptr<capture::CaptureSession> session;
  support::TestFolder home;
  // Set by a run that began a Drop: the harness then waits for the rescan that follows
  // the adoption, so that its lines never land in a later test's output. A test whose
  // Drop is not adopted clears it.
  bool rescan_expected = false;
};

// A Linux run's toast texts, for comparing with the snapshot.
std::vector<std::string> messages_of(const std::vector<core::ToastRequest>& toasts);

}  // namespace tarnwick::screenshot_drop::testing
