// The capture recovery commands through the application's dispatcher, with the real core
// actor and capture store, the in-process pasteboard and a fake gdbus that records its
// arguments: what reaches the clipboard and the file manager, which captures become
// user-exported, and the toast each copy raises.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "src/commands/drop_command_desk.hpp"
#include "src/commands/reveal.hpp"
#include "support/json_parse.hpp"
#include "support/one_pixel_png.hpp"

namespace tarnwick::commands {
namespace {

using platform::window_shell::InvokeResult;
using testing::DropCommandDesk;
using testing::rejected;

constexpr std::string_view kRecoveryAction =
    "Keep the capture toast open and try the action again.";

// The expected text is spelled out here instead of being built with capture_export::refused, so a
// change to the production wording fails the tests. No full stop is added, so callers pass the
// detail with its own.
shell::AppError recovery_error(std::string message) {
  return {shell::AppErrorCategory::Capture,
          "Tarnwick could not complete the capture recovery action: " + message,
          std::string(kRecoveryAction)};
}

// What the clipboard refused, said without the recovery action's lead.
shell::AppError clipboard_error(std::string message) {
  return {shell::AppErrorCategory::Capture, "Tarnwick could not copy to the clipboard: " + message,
          std::string(kRecoveryAction)};
}

// The parse result is dereferenced unchecked, so the text must be valid JSON.
support::Json export_args(std::string_view text) { return *support::parse_json(text); }

// Reads the raw bytes, so two results can be compared for an exact match. A file that cannot be
// opened gives an empty string.
std::string read_index_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A gdbus that writes its arguments, one a line, and exits with `status`.
struct FakeGdbus {
  // Must stay the first member: members are initialised in declaration order, and both paths below
  // are built from this folder.
  support::TestFolder folder;
  std::filesystem::path program = folder.path() / "gdbus";
  std::filesystem::path record = folder.path() / "calls";

  explicit FakeGdbus(int status) {
    std::ofstream script(program);
    // The shell's printf repeats its format for each argument, which gives one line per argument.
    // The record is appended to, so several calls add up, and it is written before the exit, so a
    // failing status leaves its arguments behind too.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.native() << "'\nexit " << status
           << "\n";
    // Closing flushes the script to disk, and Linux refuses to execute a file that is still open
    // for writing.
    script.close();
    // A file created by ofstream has no execute permission, so the script could not be started
    // without this.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  // If the script never ran, the record does not exist and the result is empty. A call without
  // arguments would still leave one blank line, so an empty result means that no call was made.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

void use_file_manager(DropCommandDesk& desk, const FakeGdbus& gdbus, bool session_bus) {
  // A deadline no busy machine reaches: the test is about the arguments.
  desk.app().manage(
      reveal::FileManagerSeams{gdbus.program.native(), session_bus, std::chrono::seconds(60)});
}

// Reads the flag from the store's own records. An id with no record also gives false, which the
// unknown-id case relies on, so false alone does not prove that the capture exists.
bool exported(DropCommandDesk& desk, const std::string& id) {
  return desk.store().with_index([&](const std::vector<capture_store::CaptureRecord>& records) {
    for (const auto& record : records) {
      if (record.id == id) return record.refs.user_exported;
    }
    return false;
  });
}

// A screenshot the user keeps outside Tarnwick's folders, registered as External.
struct Screenshot {
  std::string id;
  std::string path;
};
Screenshot register_screenshot(DropCommandDesk& desk) {
  const auto folder = desk.cache_dir().parent_path() / "pictures";
  std::filesystem::create_directories(folder);
  const auto file = folder / "shot.png";
  // The temporary stream is closed at the end of this statement, so the picture is complete on
  // disk before it is registered.
  std::ofstream(file, std::ios::binary) << support::one_pixel_png();
  // The canonical form resolves links in the test folder's path; the tests later compare the
  // clipboard with exactly this string.
  const std::string path = std::filesystem::canonical(file).native();
  auto registered = desk.store().register_external_blocking(path, "2026-12-14T10:00:00.000+00:00");
  EXPECT_TRUE(registered.has_value());
  // EXPECT_TRUE does not stop the test, so a failed registration returns an empty id here instead
  // of reading a missing value.
  return {registered ? registered->id : std::string(), path};
}

// Looks at the first toast of a fresh snapshot, and gives none when the surface is empty.
std::optional<core::Toast> shown_toast(DropCommandDesk& desk) {
  const auto snapshot = desk.snapshot();
  if (snapshot.toasts.empty()) return std::nullopt;
  return snapshot.toasts.front();
}

// A refusal raises no toast: the notice whose button asked (here a failed Drop's, with
// its Retarget) stays as it was, and the refusal is the answer the page shows under it.
TEST(CopyCapturePath, CopiesCommitsAndRaisesTheToastOfEachCaseAndARefusalLeavesTheNoticeShown) {
  struct Case {
    const char* why;
    bool internal;              // a capture Tarnwick made, or a registered screenshot
    bool unknown = false;       // the id names no capture
    bool refuse_write = false;  // the clipboard refuses the text
    const char* handoff = nullptr;
    // The reply's error detail; none answers null.
    std::optional<std::string> error;
    std::string toast_message;  // of the toast raised by a copy
    std::string toast_action;
    bool capture_buttons = false;
    bool marked = false;
  };
  // Rows are filled by position, and fields left off the end keep their defaults. The screenshot
  // row stops after its action text, so it expects no capture buttons and no mark.
  const Case cases[] = {
      {"a capture's path is copied and the capture becomes user-exported", true, false, false,
       nullptr, std::nullopt, "Capture path copied.",
       "Use Copy path or Reveal in Finder to access the capture.", true, true},
      // Nothing to protect: a screenshot's file belongs to the user.
      {"a screenshot's recorded path is copied without a commit", false, false, false, nullptr,
       std::nullopt, "Screenshot path copied.", "Paste the path where you need the screenshot."},
      {"a hand-off names the terminal to paste into", true, false, false, "ghostty", std::nullopt,
       "Capture path copied.",
       "Switch to the selected Ghostty pane and press Command-V to paste the path.", false, true},
      {"an unknown id is refused", false, true, false, nullptr,
       "the capture is no longer in Tarnwick's index.", "", ""},
      // Nothing is marked when nothing was copied.
      {"a refused clipboard write with a hand-off is refused", true, false, true, "cmux",
       "the clipboard tool did not accept the text.", "", ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    // A new desk for each row starts with its own clipboard, toasts and store, so the exact counts
    // below concern one call only.
    DropCommandDesk desk;
    std::string id;
    std::string path;
    if (row.unknown) {
      id = "cap-0123456789abcdef";
    } else if (row.internal) {
      id = desk.add_capture();
      path = desk.capture_path(id).native();
    } else {
      const Screenshot shot = register_screenshot(desk);
      id = shot.id;
      path = shot.path;
    }
    if (row.refuse_write) desk.pasteboard().refuse_writes();
    support::Json call = support::Json::object({{"captureId", id}});
    // The key is added only when a row names a terminal; the other rows leave it out altogether
    // instead of sending null.
    if (row.handoff) call["handoff"] = row.handoff;
    if (row.error) {
      core::ToastRequest failed_drop;
      failed_drop.message = "The attach to work did not complete.";
      failed_drop.user_action = "Retarget to try again, or use Copy path.";
      failed_drop.actions = {
          core::ToastAction::for_kind({core::ToastActionKind::CopyCapturePath{id}}),
          core::ToastAction::for_kind({core::ToastActionKind::ChooseAnotherSession{"drop-1"}})};
      failed_drop.outcome = core::ToastOutcome::Failure;
      failed_drop.priority = 0;
      // The notice has to be on screen before the command runs, otherwise the comparison below
      // would have nothing to protect.
      ASSERT_EQ(desk.core().show_toast(failed_drop), true);
      // The whole toast is kept, not just its text, so a replacement with equal wording but
      // another id would still be noticed.
      const core::Toast before = *shown_toast(desk);
      EXPECT_EQ(
          desk.call("copy_capture_path", call),
          rejected(row.refuse_write ? clipboard_error(*row.error) : recovery_error(*row.error)));
      EXPECT_THAT(desk.pasteboard().texts(), ::testing::IsEmpty());
      EXPECT_EQ(shown_toast(desk), before);
      // For the refused write this shows that the commit did not run ahead of the copy; for the
      // unknown id there is no record to mark.
      EXPECT_FALSE(exported(desk, id));
      continue;
    }
    EXPECT_EQ(desk.call("copy_capture_path", call), InvokeResult::resolved(nullptr));
    // Matches exactly one entry, so a second write of the same path would fail as well.
    EXPECT_THAT(desk.pasteboard().texts(), ::testing::ElementsAre(path));
    EXPECT_EQ(exported(desk, id), row.marked);
    const auto toast = shown_toast(desk);
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->message, row.toast_message);
    EXPECT_EQ(toast->user_action, row.toast_action);
    // The order of the buttons counts in the comparison below. A plain capture expects copy then
    // reveal, a screenshot expects an empty list, and the hand-off row expects the dismiss button
    // alone.
    std::vector<core::ToastAction> buttons;
    if (row.capture_buttons) {
      buttons = {core::ToastAction::for_kind({core::ToastActionKind::CopyCapturePath{id}}),
                 core::ToastAction::for_kind({core::ToastActionKind::RevealCaptureInFinder{id}})};
    }
    // A hand-off asks the user to act, so it stays until dismissed.
    if (row.handoff) {
      buttons.push_back(core::ToastAction::for_kind({core::ToastActionKind::DismissToast{}}));
    }
    EXPECT_EQ(toast->actions, buttons);
  }
}

// The argument reader knows three terminals; anything else is refused before a copy.
TEST(CopyCapturePath, AnUnknownHandoffIsRefusedBeforeAnythingIsCopied) {
  DropCommandDesk desk;
  const std::string id = desk.add_capture();
  // Empties the tap after the setup, so the empty result checked further down speaks for the
  // refused call alone.
  desk.tap().take();
  const InvokeResult reply = desk.call(
      "copy_capture_path", export_args(R"({"captureId":")" + id + R"(","handoff":"iterm2"})"));
  EXPECT_FALSE(reply.ok);
  // Only the part that names the rejected value is matched, which leaves the rest of the argument
  // reader's message free to change.
  EXPECT_THAT(reply.value.get<std::string>(), ::testing::HasSubstr("unknown variant `iterm2`"));
  EXPECT_THAT(desk.pasteboard().texts(), ::testing::IsEmpty());
  EXPECT_THAT(desk.tap().take(), ::testing::IsEmpty());
  EXPECT_FALSE(exported(desk, id));
}

TEST(RevealCaptureInFinder, ShowsTheFileThenMarksACapture) {
  struct Case {
    const char* why;
    int gdbus_status;
    bool session_bus;
    bool through_bus;  // shown by the FileManager1 call, else by opening its folder
  };
  // The second row has a gdbus that would succeed, so only the missing bus can explain the opened
  // folder. The third has a bus but exit status 1, so the call is made first and the folder
  // follows.
  const Case cases[] = {
      {"the file manager on the session bus selects the file", 0, true, true},
      {"without a session bus the folder is opened", 0, false, false},
      // ServiceUnknown and the like: no file manager answered.
      {"a failing call falls back to the folder", 1, true, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    DropCommandDesk desk;
    FakeGdbus gdbus(row.gdbus_status);
    use_file_manager(desk, gdbus, row.session_bus);
    const std::string id = desk.add_capture();
    const std::filesystem::path path = desk.capture_path(id);
    EXPECT_EQ(desk.call("reveal_capture_in_finder", support::Json::object({{"captureId", id}})),
              InvokeResult::resolved(nullptr));
    EXPECT_TRUE(exported(desk, id));
    const std::string file_uri = reveal::file_uri(path.native());
    if (row.through_bus) {
      // The script records each argument on its own line, so the list literal with its single URI
      // must be one whole argument; the other arguments of the call are not checked.
      EXPECT_THAT(gdbus.lines(), ::testing::Contains("['" + file_uri + "']"));
      EXPECT_THAT(desk.app().opened_urls(), ::testing::IsEmpty());
    } else {
      // The fallback opens the folder that holds the capture, not the capture itself, hence the
      // parent path.
      EXPECT_THAT(desk.app().opened_urls(),
                  ::testing::ElementsAre(reveal::file_uri(path.parent_path().native())));
    }
    // Lines are recorded exactly when a session bus exists: the failing row still leaves its
    // arguments, while the row without a bus must not start gdbus at all.
    EXPECT_EQ(gdbus.lines().empty(), !row.session_bus);
  }
}

// No session bus (or no file manager on it) and no program for the folder: trying again
// would meet the same desktop, so the user is told where the file is, in the refusal's
// own two sentences (the recovery error's lead would only bury them).
TEST(RevealCaptureInFinder, WhenNothingCanShowTheFolderThePathIsNamed) {
  // Both ways to reach the folder step are covered. Without a bus gdbus is skipped, and with one
  // it exits with status 1.
  for (const bool session_bus : {false, true}) {
    SCOPED_TRACE(session_bus ? "the file manager call fails" : "no session bus");
    DropCommandDesk desk;
    FakeGdbus gdbus(1);
    use_file_manager(desk, gdbus, session_bus);
    // Opening the folder fails too, which removes the last way to show the capture.
    desk.app().set_open_url_result(false);
    const std::string id = desk.add_capture();
    const std::string path = desk.capture_path(id).native();
    EXPECT_EQ(
        desk.call("reveal_capture_in_finder", support::Json::object({{"captureId", id}})),
        rejected(shell::AppError{shell::AppErrorCategory::Capture,
                                 "No file manager could show the folder that holds " + path + ".",
                                 "Open that folder yourself to find the file."}));
    EXPECT_FALSE(exported(desk, id)) << "a capture that was not shown is not marked";
  }
}

TEST(RevealCaptureInFinder, AnExportedCaptureIsShownWithoutWritingTheIndex) {
  DropCommandDesk desk;
  FakeGdbus gdbus(0);
  use_file_manager(desk, gdbus, true);
  const std::string id = desk.add_capture();
  const support::Json call = support::Json::object({{"captureId", id}});
  // The first reveal marks the capture and so writes the index; the second, further down, is the
  // call under test.
  ASSERT_EQ(desk.call("reveal_capture_in_finder", call), InvokeResult::resolved(nullptr));
  const auto index = desk.cache_dir().parent_path() / "data" / "captures.json";
  // Time and content are both compared: a rewrite with identical bytes would escape the content
  // check, and one within the clock's resolution could escape the time check.
  const auto written = std::filesystem::last_write_time(index);
  const std::string before = read_index_file(index);
  EXPECT_EQ(desk.call("reveal_capture_in_finder", call), InvokeResult::resolved(nullptr));
  EXPECT_EQ(read_index_file(index), before);
  EXPECT_EQ(std::filesystem::last_write_time(index), written);
}

TEST(RevealCaptureInFinder, AnUnknownCaptureIsTheRecoveryError) {
  DropCommandDesk desk;
  FakeGdbus gdbus(0);
  use_file_manager(desk, gdbus, true);
  // The refusal carries the general recovery lead, unlike the one for a folder that cannot be
  // shown.
  EXPECT_EQ(desk.call("reveal_capture_in_finder", export_args(R"({"captureId":"cap-1"})")),
            rejected(recovery_error("the capture is no longer in Tarnwick's index.")));
  // The id is looked up before anything is shown, so an unknown one never starts gdbus.
  EXPECT_TRUE(gdbus.lines().empty());
  EXPECT_FALSE(shown_toast(desk).has_value());
}

// The URI goes into a GVariant list literal: quotes and backslashes must not survive.
TEST(FileUri, PercentEncodesEverythingButUnreservedBytesAndSlashes) {
  // The space becomes %20, the quote %27 and the single backslash %5C, while the tilde, dots and
  // slashes stay as they are.
  EXPECT_EQ(reveal::file_uri("/tmp/a b/it's\\x~y.png"), "file:///tmp/a%20b/it%27s%5Cx~y.png");
  // Encoding works on bytes, so the two bytes of é become %C3%A9. A literal percent sign becomes
  // %25 and cannot be mistaken for the start of an escape.
  EXPECT_EQ(reveal::file_uri("/caf\xC3\xA9/%"), "file:///caf%C3%A9/%25");
}

// The message and advice are fixed because the copy command is judged by the actions alone.
core::ToastRequest toast_with(std::vector<core::ToastAction> actions) {
  core::ToastRequest request;
  request.message = "Tarnwick could not reach the pane.";
  request.user_action = "Attach to the session yourself.";
  request.actions = std::move(actions);
  request.outcome = core::ToastOutcome::Failure;
  return request;
}

core::ToastAction copy_command(std::string command) {
  return core::ToastAction::for_kind(
      {core::ToastActionKind::CopyAttachCommand{std::move(command)}});
}

TEST(CopyToastCommand, CopiesTheFirstOfferedCommandAndDismissesTheToast) {
  DropCommandDesk desk;
  // Two different commands are offered, so the clipboard shows which one was chosen: the one
  // listed first.
  ASSERT_EQ(desk.core().show_toast(toast_with(
                {copy_command("tmux attach -t work"), copy_command("tmux attach -t other")})),
            true);
  // The core assigns the id when it shows the toast, so it has to be read back from a snapshot.
  const std::uint64_t id = shown_toast(desk)->id;
  EXPECT_EQ(desk.call("copy_toast_command", support::Json::object({{"toastId", id}})),
            InvokeResult::resolved(nullptr));
  EXPECT_THAT(desk.pasteboard().texts(), ::testing::ElementsAre("tmux attach -t work"));
  EXPECT_FALSE(shown_toast(desk).has_value());
}

TEST(CopyToastCommand, ANoticeWithoutACommandLeavesTheClipboardAlone) {
  struct Case {
    const char* why;
    bool dismiss_first;
    std::vector<core::ToastAction> actions;
  };
  // The first row has a live toast with nothing to copy; the second had a command, but its toast
  // is gone. Both must end in the same refusal.
  const Case cases[] = {
      {"only a dismiss button",
       false,
       {core::ToastAction::for_kind({core::ToastActionKind::DismissToast{}})}},
      {"the toast was dismissed meanwhile", true, {copy_command("tmux attach -t work")}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    DropCommandDesk desk;
    ASSERT_EQ(desk.core().show_toast(toast_with(row.actions)), true);
    // Read before the dismissal, so the second row asks with an id that was once valid and not
    // with an invented one.
    const std::uint64_t id = shown_toast(desk)->id;
    if (row.dismiss_first) {
      ASSERT_EQ(desk.core().dismiss_toast(id), true);
    }
    EXPECT_EQ(desk.call("copy_toast_command", support::Json::object({{"toastId", id}})),
              rejected(recovery_error("that notice no longer offers a command to copy.")));
    EXPECT_THAT(desk.pasteboard().texts(), ::testing::IsEmpty());
  }
}

TEST(CopyToastCommand, SucceedsWhenTheDismissalIsNotConfirmed) {
  DropCommandDesk desk;
  ASSERT_EQ(desk.core().show_toast(toast_with({copy_command("ssh host")})), true);
  const std::uint64_t id = shown_toast(desk)->id;
  // The dismissal gets no reply from the core. By then the text is on the clipboard, so the
  // command must still succeed. Whether the toast is gone is not checked, because an unanswered
  // request leaves that open.
  desk.tap().drop_unanswered({"dismiss"});
  EXPECT_EQ(desk.call("copy_toast_command", support::Json::object({{"toastId", id}})),
            InvokeResult::resolved(nullptr));
  EXPECT_THAT(desk.pasteboard().texts(), ::testing::ElementsAre("ssh host"));
}

// A session whose copier is not installed: both copy commands name the tool and say which
// package to install.
TEST(CopyCommands, AMissingCopierNamesThePackageToInstall) {
  using capture::ClipboardWriteError;
  struct Case {
    ClipboardWriteError why;
    const char* message;
    const char* user_action;
  };
  const Case cases[] = {
      {ClipboardWriteError::WlCopyMissing,
       "Tarnwick could not copy to the clipboard: wl-copy, which copies to the Wayland "
       "clipboard, is not installed (package wl-clipboard).",
       "Install the package wl-clipboard, then try the action again."},
      {ClipboardWriteError::XclipMissing,
       "Tarnwick could not copy to the clipboard: xclip, which copies to the X11 clipboard, is "
       "not installed (package xclip).",
       "Install the package xclip, then try the action again."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.user_action);
    // One expected error serves both commands, which proves that they share the clipboard wording
    // and that the package advice replaces the general one.
    const shell::AppError refusal{shell::AppErrorCategory::Capture, row.message, row.user_action};
    DropCommandDesk desk;
    // The reason is passed explicitly; without it the fake reports that the clipboard tool did not
    // accept the text.
    desk.pasteboard().refuse_writes(row.why);
    const std::string capture = desk.add_capture();
    EXPECT_EQ(desk.call("copy_capture_path", support::Json::object({{"captureId", capture}})),
              rejected(refusal));
    // The toast is raised only after the first command was refused, since a refused path copy
    // shows none of its own and this one is then the first in the snapshot.
    ASSERT_EQ(desk.core().show_toast(toast_with({copy_command("tmux attach -t work")})), true);
    const std::uint64_t id = shown_toast(desk)->id;
    EXPECT_EQ(desk.call("copy_toast_command", support::Json::object({{"toastId", id}})),
              rejected(refusal));
    EXPECT_THAT(desk.pasteboard().texts(), ::testing::IsEmpty());
  }
}

TEST(RevealBackupInFinder, OnlyABackupInsideTheDataFolderIsShown) {
  struct Case {
    const char* why;
    std::string path;  // relative to the test folder
    std::optional<reveal::RevealError::Kind> refusal;
    bool nothing_opens = false;  // neither the file manager nor the folder's program answers
  };
  // A row without a refusal expects success. The last flag is set only for the row where the path
  // is acceptable but nothing can show it, so that row fails at the final step and not at a check.
  const Case cases[] = {
      {"a backup in the data folder is shown", "data/settings.json.1.bak", std::nullopt},
      {"a document that is not a backup", "data/settings.json",
       reveal::RevealError::Kind::NotBackup},
      {"a backup outside the data folder", "elsewhere/settings.json.bak",
       reveal::RevealError::Kind::Outside},
      // The check compares canonical paths, so the link's target decides.
      {"a link in the data folder to a backup outside", "data/link.bak",
       reveal::RevealError::Kind::Outside},
      {"a folder named like a backup", "data/folder.bak", reveal::RevealError::Kind::Gone},
      {"a backup that is gone", "data/missing.bak", reveal::RevealError::Kind::Gone},
      {"a backup nothing can show", "data/settings.json.1.bak", reveal::RevealError::Kind::NotShown,
       true},
      // A sibling whose name starts with the data folder's is not inside it.
      {"a folder whose name extends the data folder's", "data2/settings.json.bak",
       reveal::RevealError::Kind::Outside},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.why);
    DropCommandDesk desk;
    // A row that nothing can show needs both ways closed: gdbus exits with 1 here, and opening the
    // folder is refused two lines further down.
    FakeGdbus gdbus(row.nothing_opens ? 1 : 0);
    use_file_manager(desk, gdbus, true);
    desk.app().set_open_url_result(!row.nothing_opens);
    const auto root = desk.cache_dir().parent_path();
    // The folders come before the files because an ofstream does not create missing folders and
    // fails without throwing, which would turn an outside or not-a-backup case into a missing
    // file.
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::create_directories(root / "data2");
    // This is a real folder with a backup's suffix, so the name alone would pass and the refusal
    // has to come from the file type.
    std::filesystem::create_directories(root / "data/folder.bak");
    std::ofstream(root / "data/settings.json.1.bak") << "{}";
    std::ofstream(root / "data/settings.json") << "{}";
    std::ofstream(root / "elsewhere/settings.json.bak") << "{}";
    std::ofstream(root / "data2/settings.json.bak") << "{}";
    // The link's name and place look right and its target exists, so only resolving the link can
    // lead to the outside refusal.
    std::filesystem::create_symlink(root / "elsewhere/settings.json.bak", root / "data/link.bak");
    const InvokeResult reply = desk.call(
        "reveal_backup_in_finder", support::Json::object({{"path", (root / row.path).native()}}));
    // This text contains the canonical path, so it is written out in full, while the other
    // refusals are compared with the text made from their kind alone.
    if (row.refusal == reveal::RevealError::Kind::NotShown) {
      const auto shown = std::filesystem::canonical(root / row.path).native();
      EXPECT_EQ(reply,
                InvokeResult::rejected("No file manager could show the folder that holds " + shown +
                                       ". Open that folder yourself to find the file."));
    } else if (row.refusal) {
      EXPECT_EQ(reply, InvokeResult::rejected(reveal::reveal_error_text({*row.refusal, {}})));
      // These refusals come from the path checks, so gdbus must not have been started.
      EXPECT_TRUE(gdbus.lines().empty());
    } else {
      EXPECT_EQ(reply, InvokeResult::resolved(nullptr));
      // The command shows the canonical path, which can differ from the one sent when the test
      // folder itself lies behind a link.
      const auto shown = std::filesystem::canonical(root / row.path).native();
      EXPECT_THAT(gdbus.lines(), ::testing::Contains("['" + reveal::file_uri(shown) + "']"));
    }
  }
}

}  // namespace
}  // namespace tarnwick::commands
