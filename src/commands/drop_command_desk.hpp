#pragma once
// Test support: the drop commands behind the application's dispatcher on the in-memory
// shell, with the real core actor, the storage worker and the capture store in a
// temporary folder, all on one fake clock. The managed core handle is a tap: each
// message a command sends is noted and then handed to the core, or dropped unanswered
// for the kinds the test marks, as if the core had stopped. Sessions are listed by
// answering the scan requests the core queues, as the transports' lanes do.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "core/model/sessions/ghostty_session_fact.hpp"
#include "core/model/sessions/session_fact.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/persistence/file_system_port.hpp"
#include "src/shell/app_error.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::platform::window_shell {
// A reply as the page gets it, in test failures.
inline void PrintTo(const InvokeResult& reply, std::ostream* out) {
  *out << (reply.ok ? "resolved " : "rejected ") << reply.value.dump();
}
}  // namespace tarnwick::platform::window_shell

namespace tarnwick::commands::testing {

// What a command sent to the core, in a word or two ("snapshot", "confirm",
// "refuse cap-1 missingFile", "screen reader on", "session entry", "select attachOnly",
// "select slot 3", "history", "begin drop", "show toast", "delete history",
// "ticket terminalAutomation", "priority tmux", "allow permission-prompt-1", ...).
using SentLog = std::vector<std::string>;

class CoreTap {
 public:
  // `clock` stamps the requests whose time the handle takes itself (priority scans,
  // jumps), as the shell's handle is given the shell's clock.
  CoreTap(core::CoreHandle core, std::shared_ptr<const support::ClockPort> clock);
  ~CoreTap();
  CoreTap(const CoreTap&) = delete;
  CoreTap& operator=(const CoreTap&) = delete;

  // A handle whose messages pass through the tap.
  core::CoreHandle handle() const { return handle_; }
  // What passed since the last call.
  SentLog take();
  // The context and correlation of the last selection request that passed.
  std::optional<core::DropContext> last_context() const;
  std::optional<core::DropSelectionCorrelation> last_correlation() const;
  // Messages of these kinds are noted but never reach the core.
  void drop_unanswered(std::set<std::string> words);

 private:
  void forward();

  std::shared_ptr<core::CoreQueue> queue_ = std::make_shared<core::CoreQueue>(64);
  core::CoreHandle core_;
  core::CoreHandle handle_;
  mutable std::mutex mutex_;
  SentLog sent_;
  std::set<std::string> dropped_;
  std::optional<core::DropContext> context_;
  std::optional<core::DropSelectionCorrelation> correlation_;
  std::jthread thread_;
};

// One listed session, as its transport's lane reports it.
struct Row {
  core::Transport transport = core::Transport::Tmux;
  std::variant<core::SessionFact, core::GhosttySessionFact> fact;
};
// A pane of the tmux server the core's scan found, running `command`.
Row tmux_row(std::string pane, std::string command = "cat");
// A session of a terminal application (iTerm2, Terminal.app, cmux, detect-only).
Row terminal_row(core::Transport transport, std::string id, std::string tty);
Row ghostty_row(std::string terminal);

// The clipboard of the desk's capture session, kept in memory.
class InProcessPasteboard final : public capture::ClipboardPort,
                                  public capture::ClipboardImagePort {
 public:
  support::Result<void, capture::ClipboardWriteError> write_text(std::string_view text) override;
  support::Result<std::optional<capture::ClipboardImage>, capture::ClipboardImageReadError>
  read_image() override;

  // The texts written, oldest first, and how often an image was read.
  std::vector<std::string> texts() const;
  int reads() const;
  // What the next reads find (none at first).
  void set_image(std::optional<capture::ClipboardImage> image);
  // Every later write fails with `why`.
  void refuse_writes(capture::ClipboardWriteError why = capture::ClipboardWriteError::Refused);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  std::optional<capture::ClipboardImage> image_;
  int reads_ = 0;
  std::optional<capture::ClipboardWriteError> refuse_writes_;
};

struct DeskOptions {
  core::Settings settings;
  // As the shell restores them from disk.
  std::optional<core::LastTargetRecord> last_target;
  std::vector<core::SessionSlotRecord> session_slots;
  bool capture_session = true;
  // Whether the run starts with the storage worker's startup cleanup, as the application
  // does. The cleanup runs beside the test and drops index records whose files are gone, so
  // a test that removes a capture's file on purpose turns it off.
  bool startup_sweep = true;
  // The transports the run scans besides tmux; the test answers for them.
  core::ScanLanes lanes;
  // Area captures copy a one-pixel PNG instead of asking the desktop's tool.
  bool fake_area_tool = false;
  // The file system the capture store writes its index through.
  persistence::FileSystemPort* store_fs = &persistence::real_file_system();
  // The capture store's looks at files outside it: their deadline, and what runs on a
  // look's thread before it looks (a test holds a look there, as a silent share would).
  std::chrono::nanoseconds outside_look_deadline = capture_store::kOutsideLookDeadline;
  std::function<void(const std::string& path)> before_outside_look;
  // One-pixel captures stored before the core starts, then these screenshots registered
  // where they lie; their ids, in that order, are handed to `history_json`.
  int captures_before_start = 0;
  std::vector<std::filesystem::path> screenshots_before_start;
  // The text of "history.json", written into the data folder and read back as the
  // shell restores it before the core starts.
  std::function<std::string(const std::vector<std::string>& captures)> history_json;
  // The run does not use its data folder, refused at start for this reason: the core
  // is told as the shell tells it, and no storage worker runs.
  std::optional<std::string> data_folder_refused;
};
DeskOptions with_settings(core::Settings settings);

// The page's view of a command's AppError.
platform::window_shell::InvokeResult rejected(const shell::AppError& error);
// A routing AppError: a refusal of the core, or the core out of reach.
shell::AppError routing(std::string message, std::string user_action);
// Command arguments written as JSON text.
support::Json parsed(std::string_view text);

class DropCommandDesk {
 public:
  explicit DropCommandDesk(DeskOptions options = {});
  ~DropCommandDesk();
  DropCommandDesk(const DropCommandDesk&) = delete;
  DropCommandDesk& operator=(const DropCommandDesk&) = delete;

  // A page's call from the window "hud", and its reply.
  platform::window_shell::InvokeResult call(const std::string& command, support::Json args);
  // The same call from another window.
  platform::window_shell::InvokeResult call_from(const std::string& window,
                                                 const std::string& command, support::Json args);

  // The core itself, not through the tap.
  const core::CoreHandle& core() const { return *core_; }
  CoreTap& tap() { return *tap_; }
  InProcessPasteboard& pasteboard() { return *pasteboard_; }
  capture_store::CaptureStore& store() { return *store_; }
  platform::window_shell::FakeAppHandle& app() { return *app_; }
  support::FakeClock& clock() { return *clock_; }
  // The adapters' side of the core's port queues, for a test that plays a lane.
  const core::PortQueues& ports() const { return ports_; }
  core::AppSnapshot snapshot() const;

  // A one-pixel capture in the capture store; its id.
  std::string add_capture();
  std::filesystem::path capture_path(const std::string& id) const;
  // Begins a Drop of these captures; its id.
  std::string begin_drop(const std::vector<std::string>& capture_ids);
  // Lists exactly these rows through one round of scans; their keys, in order.
  std::vector<core::SessionKey> list(const std::vector<Row>& rows);
  // Plays the probe lane for the Drop until it pauses for a confirmation; its id.
  std::optional<std::string> probe_until_paused(const core::SessionFact& pane);
  // Plays the probe and act lanes, every act performed, until the Drop settles.
  bool deliver(const core::SessionFact& pane);

  // The request files saved so far, and a file's text.
  std::vector<std::filesystem::path> request_files() const;
  static std::string read(const std::filesystem::path& path);
  std::filesystem::path cache_dir() const { return folder_.path() / "cache"; }
  std::filesystem::path data_dir() const { return folder_.path() / "data"; }

 private:
  support::TestFolder folder_;
  std::shared_ptr<support::FakeClock> clock_;
  std::unique_ptr<platform::window_shell::FakeAppHandle> app_;
  std::shared_ptr<support::BlockingPool> pool_;
  std::shared_ptr<capture_store::CaptureStore> store_;
  std::shared_ptr<InProcessPasteboard> pasteboard_ = std::make_shared<InProcessPasteboard>();
  core::PortQueues ports_;
  std::shared_ptr<core::SnapshotCell> snapshots_;
  std::optional<core::CoreHandle> core_;
  std::unique_ptr<CoreTap> tap_;
  std::jthread actor_;
  std::jthread store_worker_;
};

}  // namespace tarnwick::commands::testing
