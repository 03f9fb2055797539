// The copy-path completion against a recording clipboard, the in-memory window shell
// (whose desktop model says whether VoiceOver runs) and a stand-in core queue that
// records the toasts it is asked to show.

#include "src/capture/fallback_completion.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/fake_app_handle.hpp"

namespace tarnwick::capture::pipeline {
namespace {

// Records each text it is handed before deciding the answer, so a test can tell a write that was
// refused from one that was never attempted.
class RecordingClipboard final : public ClipboardPort {
 public:
  explicit RecordingClipboard(bool refuse = false) : refuse_(refuse) {}
  support::Result<void, ClipboardWriteError> write_text(std::string_view text) override {
    // The view belongs to the caller, so its text is copied into an owned string. Recording comes
    // before the refusal: the "clipboard refuses" case expects the path in `writes` although the
    // copy failed.
    writes.emplace_back(text);
    if (refuse_) return support::unexpected(ClipboardWriteError::Refused);
    return {};
  }
  std::vector<std::string> writes;

 private:
  bool refuse_;
};

// Answers each toast request with `answer`, or drops it unanswered when none.
struct ToastRecordingCore {
  explicit ToastRecordingCore(std::optional<bool> toast_answer = true) : answer(toast_answer) {}

  // None stands for a core that takes the request but never replies, which is a different thing
  // from replying false.
  std::optional<bool> answer;
  std::shared_ptr<core::CoreQueue> queue =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  std::vector<core::ToastRequest> toasts;
  // Declared last because members are initialized in order: the thread starts at once and uses
  // `answer`, `queue` and `toasts`, which must exist by then.
  std::jthread thread{[this] {
    // The loop ends when receive yields no message, which is what closing the queue in stop()
    // brings about. With no answer set, the message is destroyed at the end of its iteration
    // together with its reply sender.
    while (auto message = queue->receive()) {
      if (auto* toast = std::get_if<core::msg::ShowToast>(&*message)) {
        toasts.push_back(toast->request);
        if (answer) toast->reply.send(*answer);
      }
    }
  }};

  // Closes the queue, then joins, and only then reads `toasts`: the thread appends to that vector
  // without a lock, so the join is what makes the read free of a race. A second call, such as the
  // destructor's after a test's own, skips the join.
  std::vector<core::ToastRequest> stop() {
    queue->close();
    if (thread.joinable()) thread.join();
    return toasts;
  }
  // The thread's loop does not look at a stop token, so the joining destructor of std::jthread
  // alone would wait forever on an open queue. Closing it here lets the thread end even when a
  // test never calls stop().
  ~ToastRecordingCore() { stop(); }
};

// The application with `core` managed, or with no core at all.
std::unique_ptr<platform::window_shell::FakeAppHandle> app_with(const ToastRecordingCore* core,
                                                                bool screen_reader = false) {
  auto app = std::make_unique<platform::window_shell::FakeAppHandle>();
  // The handle shares ownership of the queue. With a null core nothing is managed, so the lookup
  // in the code under test finds no core.
  if (core != nullptr) app->manage(core::CoreHandle(core->queue));
  app->desktop().set_voice_over_enabled(screen_reader);
  return app;
}

// One line serves all three ways a copy can fail (not UTF-8, empty, refused), because the
// completion keeps only whether the copy succeeded.
constexpr const char* kCopyFailedLine =
    "tarnwick: the stored capture path could not be written to the clipboard\n";

TEST(FallbackCompletion, CopiesThePathOrSaysItCouldNot) {
  struct Case {
    const char* what;
    FallbackSubject subject;
    std::string path;
    bool clipboard_refuses;
    bool screen_reader;
    // Whether the clipboard was reached at all, as opposed to `copied`, whether the write
    // succeeded. The two differ only for a refusing clipboard; bad or empty paths are turned away
    // before the write.
    bool clipboard_written;
    bool copied;
  };
  // The byte 0xff never occurs in UTF-8, and 0xc3 opens a two-byte sequence that "(" cannot
  // continue, so both of those paths are rejected before the clipboard is asked.
  const Case cases[] = {
      {"copied", FallbackSubject::Capture, "/captures/cap-1.png", false, false, true, true},
      {"copied, screen reader", FallbackSubject::Screenshot, "/shots/Screenshot 1.png", false, true,
       true, true},
      {"not UTF-8", FallbackSubject::Capture, "/captures/\xff\xfe.png", false, true, false, false},
      {"not UTF-8 screenshot", FallbackSubject::Screenshot, "/shots/\xc3(.png", false, false, false,
       false},
      {"empty", FallbackSubject::Capture, "", false, false, false, false},
      {"clipboard refuses", FallbackSubject::Capture, "/captures/cap-1.png", true, false, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToastRecordingCore core;
    auto app = app_with(&core, c.screen_reader);
    RecordingClipboard clipboard(c.clipboard_refuses);
    testing::internal::CaptureStderr();
    complete_fallback_capture_for(*app, clipboard, c.subject, "cap-1",
                                  std::filesystem::path(c.path));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(clipboard.writes,
              c.clipboard_written ? std::vector<std::string>{c.path} : std::vector<std::string>{});
    EXPECT_EQ(log, c.copied ? "" : kCopyFailedLine);
    // The expected toast comes from the same builder the code calls, so this checks the arguments
    // passed on and that exactly one toast was sent; the wording has its own tests.
    EXPECT_EQ(core.stop(), std::vector<core::ToastRequest>{fallback_completion_toast(
                               c.subject, c.copied, "cap-1", c.screen_reader)});
  }
}

// The clipboard here would accept a write, so an empty record shows that the core is looked up
// before any copy is tried.
TEST(FallbackCompletion, WithoutACoreNothingIsCopiedOrShown) {
  auto app = app_with(nullptr);
  RecordingClipboard clipboard;
  testing::internal::CaptureStderr();
  complete_fallback_capture_for(*app, clipboard, FallbackSubject::Capture, "cap-1",
                                "/captures/cap-1.png");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: the capture was stored, but the core was unavailable for completion\n");
  EXPECT_TRUE(clipboard.writes.empty());
}

TEST(FallbackCompletion, OnlyALostToastIsLoggedNotADeclinedOne) {
  struct Case {
    std::optional<bool> answer;
    const char* log;
  };
  const Case cases[] = {
      {true, ""},
      {false, ""},  // a more important toast shows: the core's rule, not a failure
      {std::nullopt, "tarnwick: the capture completion toast could not be dispatched\n"},
  };
  for (const Case& c : cases) {
    ToastRecordingCore core(c.answer);
    auto app = app_with(&core);
    RecordingClipboard clipboard;
    testing::internal::CaptureStderr();
    complete_fallback_capture_for(*app, clipboard, FallbackSubject::Capture, "cap-1",
                                  "/captures/cap-1.png");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    // The request reaches the core in all three cases; only the reply differs.
    EXPECT_EQ(core.stop().size(), 1u);
  }
}

}  // namespace
}  // namespace tarnwick::capture::pipeline
