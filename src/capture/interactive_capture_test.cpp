// Interactive capture end to end: the real core actor behind a relay that records what
// the capture sends it, the real capture store in temporary folders, a fake area tool
// (a shell script run with the staging file as $1 and a complete PNG as $2), an
// in-process clipboard and HUD hooks that record what they are asked.

#include "src/capture/interactive_capture.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/actor/loop/running_core_fixture.hpp"
#include "core/model/overloaded.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/hud_capture_hooks.hpp"
#include "src/capture/image_fixtures.hpp"
#include "src/capture/recovery_guidance.hpp"
#include "src/capture_store/store_fixture.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::capture {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using enum ScreenRecordingState;

// Waits, polling, until `done` holds; false after a minute.
bool eventually(const std::function<bool()>& done) {
  // The deadline is looked at only after a failed check, so a condition that comes true during a
  // slow last check still counts.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Stands between the capture and the real core: records the messages that matter here,
// by name, runs `before_forward` and hands each message on unchanged.
class RelayCore {
 public:
  explicit RelayCore(core::CoreHandle real) : real_(std::move(real)) {}
  // Closing the queue ends the relay's blocking receive; joining first would wait forever. The
  // thread must be gone before the members it uses are destroyed.
  ~RelayCore() {
    queue->close();
    thread_.join();
  }

  // Public so that a test can build a core handle on it: whatever is sent through that handle
  // passes the relay first.
  const std::shared_ptr<core::CoreQueue> queue =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  // Runs on the relay's thread before the named message goes on to the core.
  std::function<void(const std::string& name)> before_forward;

  // Answers a copy taken under the lock, since the relay's thread may append meanwhile.
  Lines seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // The names seen so far that are among `names`, in order.
  Lines seen_of(const Lines& names) const {
    // Keeps repeats and the order of arrival, so a test can check both counts and sequences. The
    // order inside `names` has no effect.
    Lines kept;
    for (const std::string& name : seen()) {
      if (std::find(names.begin(), names.end(), name) != names.end()) kept.push_back(name);
    }
    return kept;
  }

 private:
  // A message without a name here yields an empty string and is forwarded unrecorded. A priority
  // scan carries its transport in the name, as in "scan tmux", so that a test can check the order
  // of the transports.
  static std::string name_of(const core::CoreMsg& message) {
    namespace msg = core::msg;
    return std::visit(
        core::Overloaded{
            [](const msg::ReportCaptureStarted&) { return std::string("started"); },
            [](const msg::ReportCaptureCancelled&) { return std::string("cancelled"); },
            [](const msg::ReportCaptureIgnored&) { return std::string("ignored"); },
            [](const msg::ReportPlatformDegraded&) { return std::string("health"); },
            [](const msg::BeginDrop&) { return std::string("begin"); },
            [](const msg::EditContextBundle&) { return std::string("append"); },
            [](const msg::CancelDropIf&) { return std::string("cancel"); },
            [](const msg::ShowToast&) { return std::string("toast"); },
            [](const msg::RequestRemoteScan&) { return std::string("remote scan"); },
            [](const msg::RequestPriorityScan& scan) {
              return "scan " + std::string(core::json_name(scan.transport));
            },
            [](const auto&) { return std::string(); },
        },
        message);
  }

  // The hook runs before the core has the message and outside the lock, so it can change the
  // core's state first and may call seen(). The name is recorded before the message is sent on:
  // seeing a name proves that the capture sent it, not that the core has handled it.
  void relay() {
    while (auto message = queue->receive()) {
      const std::string name = name_of(*message);
      if (!name.empty()) {
        if (before_forward) before_forward(name);
        std::lock_guard lock(mutex_);
        seen_.push_back(name);
      }
      real_.send(std::move(*message));
    }
  }

  core::CoreHandle real_;
  mutable std::mutex mutex_;
  Lines seen_;
  // Declared last because the thread starts during construction and uses the members above at
  // once. Moving it up would let relay() run on members not yet built.
  std::thread thread_{[this] { relay(); }};
};

// Stands in for the HUD: it notes the calls in order and gives the answers a test has set. The
// answers are atomic because the test's thread writes them and the capture task reads them.
class RecordingHud final : public HudCaptureHooks {
 public:
  std::atomic<bool> restore_answer = true;
  std::atomic<bool> show_answer = true;
  std::atomic<bool> visible = false;

  void hide_for_interactive_capture() override { note("hide"); }
  bool restore_after_interactive_capture() override {
    note("restore");
    return restore_answer;
  }
  bool show_after_interactive_capture_replacement() override {
    note("show replacement");
    return show_answer;
  }
  void discard_interactive_capture_hud_frame() override { note("discard"); }
  // A query, so it is not noted; the expected call lists hold only requests that change the HUD.
  bool hud_visible() const override { return visible; }

  Lines calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  Lines calls_;
};

// Serves as both the text and the image clipboard, so one object fills both places in the session.
// It keeps the written texts, which lets a test show that a capture copied nothing.
class InProcessClipboard final : public ClipboardPort, public ClipboardImagePort {
 public:
  support::Result<void, ClipboardWriteError> write_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
    return {};
  }
  support::Result<std::optional<ClipboardImage>, ClipboardImageReadError> read_image() override {
    // Success without an image: the clipboard could be read and holds none, which differs from a
    // read error.
    return std::optional<ClipboardImage>();
  }
  Lines texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  Lines texts_;
};

// A volume with one free 4 KiB block.
int full_volume(const char*, struct statvfs* answer) {
  *answer = {};
  // 100 blocks of 4096 bytes make a volume of 409,600 bytes, of which one block, 4096 bytes, is
  // available. The capture is expected to call this full although it is not zero.
  answer->f_namemax = 255;
  answer->f_blocks = 100;
  answer->f_bavail = 1;
  answer->f_frsize = 4096;
  return 0;
}

// The defaults describe a capture that succeeds, so a test names only what differs. Designated
// initializers must follow the order of declaration, so moving a field can break the tests that
// name several.
struct RigOptions {
  std::string tool = "cp \"$2\" \"$1\"";
  // The tools the tool's failing exits name, as the area tool's command says them.
  std::vector<std::string> tools = {};
  FailedExit failed_exit = FailedExit::ToolFailed;
  std::chrono::nanoseconds deadline = 60s;
  bool preflight = true;
  // Matters only when `preflight` is false, since the request is not made otherwise.
  bool request = true;
  bool clipboard_moves = false;
  volume::StatvfsFn statvfs = ::statvfs;
  // A window "hud" exists and the HUD hooks are managed.
  bool hud_window = false;
};

// Wires a real core, store and session to the fake tool, clipboard and HUD. The capture reaches
// the core through the relay, while the tests use `core.handle` directly; what a test does itself
// therefore does not show up in relay.seen().
struct CaptureRig {
  explicit CaptureRig(RigOptions options = {}) : tool(std::make_shared<std::string>(options.tool)) {
    InteractiveCaptureSeams seams;
    // The script is shared by pointer and read at each run, so a test can give the next capture
    // another tool by assigning to `*rig.tool`.
    seams.command = [tool = tool, fixture = fixture,
                     tools = options.tools](const std::filesystem::path& staging_file) {
      // With `sh -c`, the argument after the script becomes $0; "fake-tool" fills that place so
      // that the staging file is $1 and the fixture $2.
      return CaptureCommand{"/bin/sh",
                            {"-c", *tool, "fake-tool", staging_file.string(), fixture},
                            std::nullopt,
                            tools};
    };
    seams.failed_exit = options.failed_exit;
    seams.tool_deadline = options.deadline;
    // Counts the calls, so that a test can tell a repeated check from a repeated request.
    seams.screen_recording.preflight = [this, answer = options.preflight] {
      ++preflights;
      return answer;
    };
    seams.screen_recording.request_access = [this, answer = options.request] {
      ++requests;
      return answer;
    };
    // With `moves` each reading is one higher, say 1 and then 2, so two readings within an attempt
    // differ as if the user had copied the selection. Otherwise it stays 0.
    seams.change_count = [this, moves = options.clipboard_moves] {
      return moves ? ++change_count : change_count.load();
    };
    seams.statvfs = options.statvfs;
    seams.pool = std::make_shared<support::BlockingPool>("capture-test", 1);
    // The core's own clock, so the stamps on the capture's messages and the core's times come from
    // one source.
    seams.clock = core.clock;
    session =
        std::make_shared<CaptureSession>(store.shared_store(), StagingArea(work.path() / "staging"),
                                         clipboard, clipboard, std::move(seams));
    // The handle on the relay's queue, not the core's own; otherwise the relay would see nothing.
    app.manage(core::CoreHandle(relay.queue));
    app.manage(session);
    // Without the option neither the hooks nor the window exist, and a capture has no HUD to call.
    if (options.hud_window) {
      app.manage(std::shared_ptr<HudCaptureHooks>(hud));
      platform::window_shell::WindowConfig config;
      config.label = "hud";
      EXPECT_TRUE(app.build_window(config));
    }
  }
  // Ends the capture of stderr begun with the last member. GoogleTest allows one at a time, so a
  // rig must be gone before the next one is built, as in the loops that build one per case.
  ~CaptureRig() { ::testing::internal::GetCapturedStderr(); }

  // Starts a capture and waits until it has given the slot back.
  void capture() {
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(pipeline::try_start(app));
    wait_until_idle();
  }
  void wait_until_idle() {
    // Each try takes the slot for a moment, and the temporary guard frees it again at once. Since
    // the capture task gives the slot back last, success means that its HUD and store work is
    // over; messages sent from other tasks may still be on their way.
    ASSERT_TRUE(eventually([&] { return session->in_flight->begin().has_value(); }));
  }
  // The core's snapshot once `done` holds for it.
  core::AppSnapshot snapshot_when(const std::function<bool(const core::AppSnapshot&)>& done) {
    // After a timeout the failure is recorded and the last snapshot seen is returned, or an empty
    // one, so the caller's own checks still run and show what was there.
    std::optional<core::AppSnapshot> last;
    EXPECT_TRUE(eventually([&] {
      last = core.handle->snapshot();
      return last && done(*last);
    }));
    return last.value_or(core::AppSnapshot{});
  }
  // The messages of the failures raised, once there are `count`.
  Lines health(std::size_t count) {
    // Other kinds of health entry are left out. The wait ends at `count` or more, so surplus
    // failures are returned too and make an exact comparison fail. With a count of 0 the first
    // snapshot is enough.
    auto failures = [](const core::AppSnapshot& snapshot) {
      Lines messages;
      for (const auto& entry : snapshot.health) {
        if (entry.kind == core::HealthKind::CaptureFailed) messages.push_back(entry.message);
      }
      return messages;
    };
    return failures(
        snapshot_when([&](const core::AppSnapshot& s) { return failures(s).size() >= count; }));
  }
  std::size_t stored_captures() {
    return store.store().with_index([](const auto& records) { return records.size(); });
  }
  std::string stderr_so_far() {
    // Reading ends the capture, so a new one is started at once. Each call therefore returns only
    // what was written since the previous one, and the destructor still finds a capture to end.
    std::string text = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return text;
  }

  // The order of the members matters. The relay is built from the core's handle and the fixture is
  // written into `work`, so both come after what they need. Destruction runs the other way: the
  // relay closes and joins while the core still exists to take its messages.
  core::testing::RunningCore core;
  capture_store::testing::StoreFixture store;
  support::TestFolder work;
  std::string fixture = work.write("fixture.png", testing::make_png(4, 3));
  std::shared_ptr<std::string> tool;
  std::atomic<int> preflights = 0;
  std::atomic<int> requests = 0;
  std::atomic<long> change_count = 0;
  std::shared_ptr<InProcessClipboard> clipboard = std::make_shared<InProcessClipboard>();
  std::shared_ptr<RecordingHud> hud = std::make_shared<RecordingHud>();
  RelayCore relay{*core.handle};
  platform::window_shell::FakeAppHandle app;
  std::shared_ptr<CaptureSession> session;
  // Its initializer is what counts: it opens the store, then starts capturing stderr. As the last
  // member it runs after the others are built and before the constructor's body, which already
  // asks for the open store.
  bool capturing_stderr = (store.open(), ::testing::internal::CaptureStderr(), true);
};

const Lines kLifecycle = {"started", "cancelled", "ignored"};

TEST(InteractiveCapture, AnEndedSelectionWithoutAFileIsSilentUnlessTheVolumeIsFull) {
  struct Case {
    const char* why;
    std::string tool;
    bool clipboard_moves;
    volume::StatvfsFn statvfs;
    Lines lifecycle;
    Lines health;
  };
  // In all three cases the tool exits with 0 and leaves no file. Only the clipboard's count and
  // the volume's free space tell them apart.
  const Case cases[] = {
      {"a cancel", "exit 0", false, ::statvfs, {"started", "cancelled"}, {}},
      // The user kept the area on the clipboard: nothing stored, nothing reported.
      {"a selection copied to the clipboard", "exit 0", true, ::statvfs, {"started"}, {}},
      {"a full staging volume",
       "echo 'could not write' >&2; exit 0",
       false,
       full_volume,
       {"started"},
       {"The capture could not be saved because the disk has no free space left."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CaptureRig rig({.tool = c.tool, .clipboard_moves = c.clipboard_moves, .statvfs = c.statvfs});
    rig.capture();
    EXPECT_EQ(rig.health(c.health.size()), c.health);
    // The lifecycle messages leave from tasks of their own and can arrive after the slot is free,
    // so they are awaited before the exact comparison.
    ASSERT_TRUE(
        eventually([&] { return rig.relay.seen_of(kLifecycle).size() >= c.lifecycle.size(); }));
    EXPECT_EQ(rig.relay.seen_of(kLifecycle), c.lifecycle);
    EXPECT_EQ(rig.stored_captures(), 0u);
    EXPECT_TRUE(rig.clipboard->texts().empty());
    // None of these endings counts as a refusal: the state stays Granted and the count 0.
    EXPECT_EQ(rig.session->screen_recording.get(), (ScreenRecordingGate::State{false, Granted, 0}));
  }
}

TEST(InteractiveCapture, ThreeRefusalsFromGrantedAnnounceTheWithdrawalOnceAndAPngEndsIt) {
  CaptureRig rig({.tool = "exit 1", .failed_exit = FailedExit::PermissionRefused});
  // The third refusal turns Granted into RevokedObserved and raises the one failure. The fourth
  // changes nothing more, which is why the count below is 3 and not 4.
  for (int i = 0; i < 4; ++i) rig.capture();
  const RecoveryGuidance revoked = RecoveryGuidance::screen_recording_revoked();
  EXPECT_EQ(rig.health(1), Lines{revoked.message});
  EXPECT_EQ(rig.session->screen_recording.get(),
            (ScreenRecordingGate::State{false, RevokedObserved, 3}));
  // The log also names the settings pane where the permission can be given back.
  EXPECT_NE(rig.stderr_so_far().find("tarnwick: recovery pane: "
                                     "x-apple.systempreferences:com.apple.preference.security?"
                                     "Privacy_ScreenCapture\n"),
            std::string::npos);

  *rig.tool = "cp \"$2\" \"$1\"";
  rig.capture();
  // One image that arrives is proof enough of the permission: the state returns to Granted and the
  // count of refusals to 0.
  EXPECT_EQ(rig.session->screen_recording.get(), (ScreenRecordingGate::State{false, Granted, 0}));
  EXPECT_EQ(rig.stored_captures(), 1u);
  // Four refusals were cancels; the withdrawal was raised once.
  ASSERT_TRUE(eventually([&] { return rig.relay.seen_of({"cancelled"}).size() == 4; }));
  // Counted at the relay, so a second report would show even if the core merged equal entries.
  EXPECT_EQ(rig.relay.seen_of({"health"}).size(), 1u);
}

// On Linux an installed tool that fails is named, every time, and its own message is in
// the log; it is never read as a withdrawn permission.
TEST(InteractiveCapture, OnLinuxAFailingToolIsNamedWithItsMessageInTheLog) {
  struct Case {
    std::vector<std::string> tools;
    std::string tool;
    std::string message;
    std::string user_action;
  };
  // The exit status picks the tool by its place in the list: with {"slurp", "grim"}, 1 names slurp
  // and 2 names grim. With {"maim"}, 1 names maim, while 3 lies past the end and names none. The
  // advice follows the set of tools, not the one that failed.
  const Case cases[] = {
      {{"maim"},
       "echo 'Failed to open X display: :9' >&2; exit 1",
       "The screen-capture tool maim failed, so no screenshot was taken.",
       "Read its message in Tarnwick's diagnostic log, then press the capture shortcut again."},
      {{"slurp", "grim"},
       "echo 'Failed to open X display: :9' >&2; exit 1",
       "The screen-capture tool slurp failed, so no screenshot was taken.",
       "Read its message in Tarnwick's diagnostic log; on GNOME or KDE under Wayland, press PrtSc "
       "and use Drop Latest Screenshot instead."},
      {{"slurp", "grim"},
       "echo 'Failed to open X display: :9' >&2; exit 2",
       "The screen-capture tool grim failed, so no screenshot was taken.",
       "Read its message in Tarnwick's diagnostic log; on GNOME or KDE under Wayland, press PrtSc "
       "and use Drop Latest Screenshot instead."},
      // A status that names no tool still says that the tool failed.
      {{"maim"},
       "echo 'Failed to open X display: :9' >&2; exit 3",
       "The screen-capture tool failed, so no screenshot was taken.",
       "Read its message in Tarnwick's diagnostic log, then press the capture shortcut again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CaptureRig rig({.tool = c.tool, .tools = c.tools});
    // Three failures would announce a withdrawal if they read as refusals. Here each is reported
    // by itself and the permission state does not move.
    for (int i = 0; i < 3; ++i) rig.capture();
    EXPECT_EQ(rig.health(3), (Lines{c.message, c.message, c.message}));
    EXPECT_EQ(rig.session->screen_recording.get(), (ScreenRecordingGate::State{false, Granted, 0}));
    const std::string log = rig.stderr_so_far();
    // The message and the advice are expected on one line, joined by a space.
    EXPECT_NE(log.find("tarnwick: " + c.message + " " + c.user_action + "\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("tarnwick: the capture tool reported: Failed to open X display: :9\n"),
              std::string::npos)
        << log;
    // A tool that ran and failed must not be logged as one that is missing.
    EXPECT_EQ(log.find("no screen-capture tool"), std::string::npos) << log;
  }
}

TEST(InteractiveCapture, ARefusedPermissionIsAskedOnceAndExplainsAFileLeftByAFailingTool) {
  // The tool leaves a complete image and still fails. The exit reads as a plain tool failure, but
  // the permission already known to be refused decides the message, and the file is not stored.
  CaptureRig rig({.tool = "cp \"$2\" \"$1\"; exit 1", .preflight = false, .request = false});
  rig.capture();
  rig.capture();
  const RecoveryGuidance denied = RecoveryGuidance::screen_recording_denied();
  EXPECT_EQ(rig.health(2), (Lines{denied.message, denied.message}));
  // Both captures check the permission, but only the first one asks for it: two checks, one
  // request.
  EXPECT_EQ(rig.preflights, 2);
  EXPECT_EQ(rig.requests, 1);
  // The request is remembered as made. The failures are not counted, since a permission that was
  // never granted cannot be withdrawn.
  EXPECT_EQ(rig.session->screen_recording.get(), (ScreenRecordingGate::State{true, Denied, 0}));
  EXPECT_EQ(rig.stored_captures(), 0u);
  const std::string log = rig.stderr_so_far();
  // The explanation is printed before macOS is asked, so that the user knows why the question
  // appears.
  EXPECT_NE(log.find("tarnwick: Tarnwick needs permission to record your screen.\n"),
            std::string::npos);
  EXPECT_NE(log.find("tarnwick: screen recording state is Denied; recovery pane: "),
            std::string::npos);
}

TEST(InteractiveCapture, AToolThatDoesNotFinishIsEnded) {
  // At the (shortened) deadline, or by quitting during the selection.
  struct Case {
    bool quit;
    const char* detail;
  };
  const Case cases[] = {
      {false, "the capture process did not finish within 1 seconds and was ended"},
      {true, "the capture process was ended because Tarnwick is quitting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    // The script would run for 30 s. The first case ends it at a deadline of 1 s; the second sets
    // 60 s, so that only quitting can end it early.
    CaptureRig rig({.tool = "sleep 30", .deadline = c.quit ? 60s : 1s});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pipeline::try_start(rig.app));
    if (c.quit) {
      // Waits until the tool is in the child slot. Quitting before that would find the slot empty
      // and kill nothing, and the tool would run on.
      ASSERT_TRUE(eventually([&] { return rig.session->in_flight->poll_child().has_value(); }));
      rig.session->in_flight->kill_on_exit();
    }
    rig.wait_until_idle();
    // Less than the script's 30 s, so the tool was ended and did not simply finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    // The user reads the same message in both cases; only the detail in the log tells the deadline
    // from quitting.
    EXPECT_EQ(rig.health(1),
              Lines{"The screen capture did not finish, so Tarnwick stopped it and no screenshot "
                    "was saved."});
    EXPECT_NE(rig.stderr_so_far().find(std::string("tarnwick: the capture tool reported: ") +
                                       c.detail + "\n"),
              std::string::npos);
  }
}

// The begun Drop is left in flight for the HUD to show (or to complete by copying its
// path when it cannot): the pipeline itself neither releases it nor copies anything.
TEST(InteractiveCapture, TheBegunDropStaysInFlightForTheHud) {
  CaptureRig rig;
  rig.capture();
  const core::AppSnapshot snapshot =
      rig.snapshot_when([](const core::AppSnapshot& s) { return s.active_drop.has_value(); });
  ASSERT_TRUE(snapshot.active_drop.has_value());
  EXPECT_EQ(rig.stored_captures(), 1u);
  // The begun Drop first asks for fresh scans: the remote hosts, then each local transport.
  ASSERT_TRUE(eventually([&] { return rig.relay.seen_of({"scan detectOnly"}).size() == 1; }));
  // The last scan of the sequence has been awaited, so the whole list can be compared at once,
  // order included.
  EXPECT_EQ(rig.relay.seen_of({"remote scan", "scan tmux", "scan iterm2", "scan appleTerminal",
                               "scan ghostty", "scan cmux", "scan detectOnly"}),
            (Lines{"remote scan", "scan tmux", "scan iterm2", "scan appleTerminal", "scan ghostty",
                   "scan cmux", "scan detectOnly"}));
  rig.wait_until_idle();
  // One begin and neither a cancel nor a toast: the Drop is left as it was begun.
  EXPECT_EQ(rig.relay.seen_of({"begin", "cancel", "toast"}), (Lines{"begin"}));
  EXPECT_TRUE(rig.clipboard->texts().empty());
  // This rig manages no HUD hooks, so the recorder must stay untouched.
  EXPECT_TRUE(rig.hud->calls().empty());
}

TEST(InteractiveCapture, ACaptureDuringADropJoinsItOrBeginsAnotherWhenItWentAway) {
  struct Case {
    const char* why;
    bool drop_goes_away;
    Lines hud_calls;
  };
  const Case cases[] = {
      {"appended to the Drop in flight", false, {"hide", "restore"}},
      // The core answers that no Drop is in flight by the time the capture arrives.
      {"a new Drop begun instead", true, {"hide", "discard", "show replacement"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CaptureRig rig({.hud_window = true});
    // Begun on the core's own handle, past the relay, so the "begin" counted below can come only
    // from the capture.
    auto started = rig.core.handle->begin_drop("cap-first", rig.core.clock->now());
    ASSERT_TRUE(started.has_value());
    const std::string first = std::get<core::DropStart::Started>(started->value).drop_id;
    if (c.drop_goes_away) {
      // Acts in the gap between the capture's decision and the core's answer. The relay holds the
      // "append" back, the first Drop is cancelled, and only then does the core receive an append
      // for a Drop that is gone. The cancel uses the core's own handle, because the relay's thread
      // is busy running this hook.
      rig.relay.before_forward = [&](const std::string& name) {
        if (name == "append") (void)rig.core.handle->cancel_drop_if(first, rig.core.clock->now());
      };
    }
    rig.capture();
    // One reading is enough: capture() has waited for the task to end.
    const core::AppSnapshot snapshot = rig.core.handle->snapshot().value();
    ASSERT_TRUE(snapshot.active_drop.has_value());
    Lines bundle;
    for (const auto& item : snapshot.active_drop->context_bundle.items()) {
      bundle.push_back(item.capture_id);
    }
    // Joined, the bundle holds "cap-first" and the new capture, so 2 items. Begun anew, it holds
    // the new capture alone.
    ASSERT_EQ(bundle.size(), c.drop_goes_away ? 1u : 2u);
    // "cap-first" leads the bundle exactly when the first Drop survived; the next line checks in
    // the same way that the Drop's id changed only when it did not.
    EXPECT_EQ(bundle.front() == "cap-first", !c.drop_goes_away);
    EXPECT_EQ(snapshot.active_drop->drop_id != first, c.drop_goes_away);
    EXPECT_EQ(rig.hud->calls(), c.hud_calls);
    EXPECT_EQ(rig.relay.seen_of({"begin"}).size(), c.drop_goes_away ? 1u : 0u);
    // The hook's own cancel went past the relay, so an entry here would be one sent by the
    // capture.
    EXPECT_TRUE(rig.relay.seen_of({"cancel"}).empty());
    EXPECT_TRUE(rig.clipboard->texts().empty());
  }
}

// A Drop in flight without a HUD could not be seen or ended by the user, so the capture cancels it
// when the HUD refuses to come back.
TEST(InteractiveCapture, ADropWhoseHudCannotBeShownAgainIsCancelled) {
  struct Case {
    const char* why;
    bool replaced;  // the Drop went away and the capture began another
    bool hud_visible;
    bool answer;
    Lines hud_calls;
    bool drop_kept;
  };
  // In the first case restore answers false and the Drop goes. In the second the append finds no
  // Drop, a new one is begun, showing it answers false, and the new one goes too. In the third the
  // HUD is visible, so showing is not tried, its false answer has no effect and the Drop stays.
  const Case cases[] = {
      {"the hidden Drop's HUD not restored", false, false, false, {"hide", "restore"}, false},
      {"the replacing Drop's HUD not shown",
       true,
       false,
       false,
       {"hide", "discard", "show replacement"},
       false},
      // Something else already shows the HUD: only the saved frame is forgotten.
      {"the HUD already visible", true, true, false, {"hide", "discard"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CaptureRig rig({.hud_window = true});
    // Both answers come from one field, since each case uses at most one of them. They are set
    // before the capture starts, as is the visibility.
    rig.hud->restore_answer = c.answer;
    rig.hud->show_answer = c.answer;
    rig.hud->visible = c.hud_visible;
    auto started = rig.core.handle->begin_drop("cap-first", rig.core.clock->now());
    ASSERT_TRUE(started.has_value());
    const std::string first = std::get<core::DropStart::Started>(started->value).drop_id;
    if (c.replaced) {
      // As in the test above, the first Drop is cancelled just before the core receives the
      // append.
      rig.relay.before_forward = [&](const std::string& name) {
        if (name == "append") (void)rig.core.handle->cancel_drop_if(first, rig.core.clock->now());
      };
    }
    rig.capture();
    EXPECT_EQ(rig.hud->calls(), c.hud_calls);
    EXPECT_EQ(rig.core.handle->snapshot().value().active_drop.has_value(), c.drop_kept);
  }
}

TEST(InteractiveCapture, ASecondPressWhileCapturingIsIgnoredOnce) {
  // The sleep keeps the first capture in the slot while the second press arrives. No wait is
  // needed between the two, because try_start takes the slot before it returns.
  CaptureRig rig({.tool = "sleep 1; cp \"$2\" \"$1\""});
  ASSERT_TRUE(pipeline::try_start(rig.app));
  // Goes through the shortcut's handler, which must pass on the refusal as false.
  EXPECT_FALSE(pipeline::shortcut_action(rig.app)());
  rig.wait_until_idle();
  // Each report goes from a task of its own, so their order is not fixed.
  ASSERT_TRUE(eventually([&] { return rig.relay.seen_of(kLifecycle).size() >= 2; }));
  EXPECT_EQ(rig.relay.seen_of({"started"}).size(), 1u);
  EXPECT_EQ(rig.relay.seen_of({"ignored"}).size(), 1u);
  // The refused press was not queued: after the slot is free, one image is stored and not two.
  EXPECT_EQ(rig.stored_captures(), 1u);
  // The time held is cut to whole seconds, so a press within the first second logs 0 s.
  EXPECT_NE(rig.stderr_so_far().find(
                "tarnwick: a capture is already in progress (0 s), so this request was ignored\n"),
            std::string::npos);
}

TEST(InteractiveCapture, WithoutASessionNothingStartsAndTheCoreHearsNothing) {
  // Built by hand, because the rig always manages a session. The core handle is managed here, so a
  // message sent by mistake would reach the relay and be recorded.
  core::testing::RunningCore core;
  RelayCore relay{*core.handle};
  platform::window_shell::FakeAppHandle app;
  app.manage(core::CoreHandle(relay.queue));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(pipeline::try_start(app));
  // Compares the whole output, so any further line would fail the test as well.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: the capture shortcut fired, but captures are unavailable in this run — see "
            "the storage error reported at startup\n");
  // Messages to the core leave from separate tasks, so one sent by mistake gets time to arrive
  // before the relay is found empty.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(relay.seen().empty());
}

}  // namespace
}  // namespace tarnwick::capture
