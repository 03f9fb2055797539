// Designation preparation through select_drop_target on the application's dispatcher,
// with the real core actor, storage worker and capture store: the images, the template,
// the request file for terminals other than tmux, the refusals, and what reaches the
// core in which order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/actor/drop/drop_intent_json.hpp"
#include "src/commands/drop_command_desk.hpp"
#include "src/shell/app_error.hpp"
#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {
namespace {

using platform::window_shell::InvokeResult;
using testing::DropCommandDesk;
using testing::rejected;
using testing::Row;
using testing::SentLog;

// Builds the argument of `select_drop_target` as the page would send it. Tests that choose a
// library template add `templateId` to the result themselves.
support::Json choice_of(const core::SessionKey& key, const std::string& drop_id,
                        std::optional<std::string> note = std::nullopt) {
  support::Json choice = support::Json::object();
  choice["key"] = key.to_json();
  choice["expectedDropId"] = drop_id;
  // The key is left out when there is no note, so an absent note and a blank one reach the command
  // as different input.
  if (note) choice["note"] = *note;
  return choice;
}

// The same answer is expected for a missing file, a capture that fails validation and an unknown
// capture; the kind shows only in the report to the core.
const shell::AppError kImageGone{
    shell::AppErrorCategory::Injection,
    "One of this Drop's images is no longer available where it was stored.",
    "Nothing was sent. Remove the image marked unavailable from the Drop, or capture it again, "
    "then choose the target again."};
// The refusal of the note check as the page receives it, after `AppError::from_core` has added the
// category and the user action.
const shell::AppError kNoteRefused{shell::AppErrorCategory::Routing,
                                   "remove the control character from the note; the terminal "
                                   "could run it as a keystroke",
                                   "Nothing was sent. Edit the note, then press Enter again."};
// Repeats the text of `request_file_not_saved`, which is private to the implementation, so both
// have to change together.
const shell::AppError kRequestFileNotSaved{
    shell::AppErrorCategory::Storage,
    "Nothing was sent. Tarnwick could not save the request file needed to deliver this text "
    "safely.",
    "Check available disk space and retry, or copy the image path and paste it yourself."};

// Other settings keep their defaults. Without this helper a desk has no default template, and the
// built-in prompt applies.
core::Settings with_default_template(std::string body) {
  core::Settings settings;
  settings.default_prompt_template = std::move(body);
  return settings;
}

// Lists `row`, stores `images` captures and begins a Drop of them.
struct Designation {
  core::SessionKey key;
  // In bundle order, so an index here is also the item's index in the Drop's bundle.
  std::vector<std::string> captures;
  std::string drop_id;
};

// The common start of these tests: one listed row and one active Drop of `images` captures, ready
// for a choice.
Designation designate(DropCommandDesk& desk, const Row& row, int images) {
  Designation d;
  d.key = desk.list({row}).at(0);
  for (int i = 0; i < images; ++i) d.captures.push_back(desk.add_capture());
  d.drop_id = desk.begin_drop(d.captures);
  // Taking the log empties it, so what the setup sent to the core does not appear in a test's
  // expected sequence.
  desk.tap().take();
  return d;
}

// The captures' paths in bundle order, one per line with no trailing newline. This is the form
// `image_path` has for a Drop of several images.
std::string paths_of(DropCommandDesk& desk, const std::vector<std::string>& captures) {
  std::string joined;
  for (const auto& id : captures) {
    if (!joined.empty()) joined += '\n';
    joined += desk.capture_path(id).string();
  }
  return joined;
}

TEST(PrepareDesignation, OneImageAndABlankNoteOnAnIterm2RowNeedNoRequestFile) {
  DropCommandDesk desk;
  const Designation d =
      designate(desk, testing::terminal_row(core::Transport::Iterm2, "w0t0p0", "/dev/ttys030"), 1);
  const InvokeResult reply = desk.call("select_drop_target", choice_of(d.key, d.drop_id, "  "));
  // The log fixes the order as well as the content. No session entry is asked for, because without
  // a template there is nothing to render from the row.
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "screen reader off", "select attachOnly"}));
  const auto context = desk.tap().last_context();
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->image_path, desk.capture_path(d.captures[0]).string());
  EXPECT_EQ(context->user_note, "  ");  // as sent, not trimmed
  // One path with a blank note makes a one-line prompt, which the terminal can take directly.
  EXPECT_EQ(context->request_file, std::nullopt);
  EXPECT_EQ(context->template_body, std::nullopt);
  EXPECT_TRUE(context->branch.empty() && context->repository_root.empty());
  EXPECT_FALSE(context->timestamp.empty());
  // With every image available, the first capture is also the first available one.
  EXPECT_EQ(desk.tap().last_correlation(),
            (core::DropSelectionCorrelation{d.drop_id, d.captures, d.captures[0]}));
  EXPECT_TRUE(desk.request_files().empty());
  EXPECT_TRUE(reply.ok) << reply.value.dump();
}

TEST(PrepareDesignation, TwoImagesOnAGhosttyRowSaveTheBuiltInPrompt) {
  DropCommandDesk desk;
  const Designation d = designate(desk, testing::ghostty_row("t1"), 2);
  // Neither note nor template is given, so the built-in prompt applies: its heading and two paths
  // make three lines, too many for this terminal without a file.
  desk.call("select_drop_target", choice_of(d.key, d.drop_id));
  const auto context = desk.tap().last_context();
  ASSERT_TRUE(context.has_value());
  const std::string paths = paths_of(desk, d.captures);
  EXPECT_EQ(context->image_path, paths);
  const auto files = desk.request_files();
  ASSERT_EQ(files.size(), 1u);
  // The context carries the path of the saved file, while `image_path` still lists the images
  // themselves.
  EXPECT_EQ(context->request_file, files[0].string());
  EXPECT_EQ(DropCommandDesk::read(files[0]),
            "Analyze this screenshot and help me address the issue:\n" + paths);
}

TEST(PrepareDesignation, AMultiLineNoteOnACmuxRowIsSavedUnlessItHoldsAControlCharacter) {
  DropCommandDesk desk;
  const Designation d =
      designate(desk, testing::terminal_row(core::Transport::Cmux, "surface-1", "/dev/ttys040"), 1);
  // The line break alone would be accepted; the escape character is what refuses the note. In the
  // literal, `\x1b` ends at the bracket, which is not a hexadecimal digit.
  EXPECT_EQ(desk.call("select_drop_target", choice_of(d.key, d.drop_id, "look\n\x1b[2Jhere")),
            rejected(kNoteRefused));
  // The note is checked before the screen reader report and the selection, so the core saw nothing
  // but the snapshot request.
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot"}));
  EXPECT_TRUE(desk.request_files().empty());

  // The same Drop is used again: a refused note leaves it active, and the user can correct the
  // text and retry.
  desk.call("select_drop_target", choice_of(d.key, d.drop_id, "look\nhere"));
  const auto files = desk.request_files();
  ASSERT_EQ(files.size(), 1u);
  // Two note lines, a blank line, the heading and the path: five lines, so the text is saved.
  EXPECT_EQ(DropCommandDesk::read(files[0]),
            "look\nhere\n\nScreenshot:\n" + desk.capture_path(d.captures[0]).string());
  EXPECT_EQ(desk.tap().last_context()->request_file, files[0].string());
}

// The template the session's row renders: one line needs no file; a template that
// cannot be rendered safely for the row is refused; a row gone from the list renders
// nothing and refuses nothing (the core then refuses the choice).
TEST(PrepareDesignation, ATemplateIsRenderedForTheListedRow) {
  {
    DropCommandDesk desk(testing::with_settings(with_default_template("Look at {image_path} now")));
    const Designation d = designate(
        desk, testing::terminal_row(core::Transport::Iterm2, "w0t0p0", "/dev/ttys030"), 1);
    EXPECT_EQ(desk.call("select_drop_target", choice_of(d.key, d.drop_id)),
              InvokeResult::resolved(nullptr));
    // The row is queried as soon as a template applies, since only rendering shows whether the
    // text fits on one line.
    EXPECT_EQ(desk.tap().take(),
              (SentLog{"snapshot", "session entry", "screen reader off", "select attachOnly"}));
    // The core receives the template as written, with its placeholder, and not the text rendered
    // during preparation.
    EXPECT_EQ(desk.tap().last_context()->template_body, "Look at {image_path} now");
    EXPECT_TRUE(desk.request_files().empty());
  }
  {
    // The row has no working folder: the line with the images would vanish.
    DropCommandDesk desk(
        testing::with_settings(with_default_template("See {image_path} in {cwd}")));
    const Designation d = designate(
        desk, testing::terminal_row(core::Transport::Iterm2, "w0t0p0", "/dev/ttys030"), 1);
    // The offset in the message counts from zero: `See ` takes bytes 0 to 3, `{image_path}` 4 to
    // 15 and ` in ` 16 to 19, so `{cwd}` starts at 20.
    EXPECT_EQ(desk.call("select_drop_target", choice_of(d.key, d.drop_id)),
              rejected(shell::AppError{
                  shell::AppErrorCategory::Routing,
                  "move {cwd} at byte 20 off the {image_path} line: a Drop that leaves {cwd} "
                  "empty removes that whole line, screenshots included",
                  "Nothing was sent. Fix the prompt template in Settings, or choose Use built-in, "
                  "then press Enter again."}));
    // Rendering fails after the row was read but before the screen reader report, so no selection
    // is sent.
    EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "session entry"}));
    EXPECT_TRUE(desk.request_files().empty());
  }
  {
    DropCommandDesk desk(
        testing::with_settings(with_default_template("Look:\n{image_path}\nfor {agent}")));
    const Designation d = designate(
        desk, testing::terminal_row(core::Transport::DetectOnly, "agent-7", "/dev/ttys010"), 1);
    // The Drop stays active while its target leaves the list, so the session entry query is
    // answered with no row.
    desk.list({});  // the row vanishes
    const InvokeResult reply = desk.call("select_drop_target", choice_of(d.key, d.drop_id));
    EXPECT_EQ(desk.tap().take(),
              (SentLog{"snapshot", "session entry", "screen reader off", "select attachOnly"}));
    // The template has three lines and would need a file, but without a row it is not rendered, so
    // nothing is saved.
    EXPECT_TRUE(desk.request_files().empty());
    // Preparation succeeded and the selection was sent; this refusal is the core's answer to it.
    EXPECT_EQ(reply.value.at("category"), "discovery") << reply.value.dump();
  }
}

// A template rendered on several lines for a listed row is saved as the request file.
TEST(PrepareDesignation, AMultiLineTemplateIsSavedForTheRow) {
  DropCommandDesk desk(testing::with_settings(with_default_template("For {alias}:\n{image_path}")));
  const Designation d = designate(
      desk, testing::terminal_row(core::Transport::AppleTerminal, "tab-1", "/dev/ttys011"), 1);
  desk.call("select_drop_target", choice_of(d.key, d.drop_id));
  const auto files = desk.request_files();
  ASSERT_EQ(files.size(), 1u);
  // The row's alias renders as `tab tab-1`, and the line break in the template makes two lines,
  // enough to need the file.
  EXPECT_EQ(DropCommandDesk::read(files[0]),
            "For tab tab-1:\n" + desk.capture_path(d.captures[0]).string());
  EXPECT_EQ(desk.tap().last_context()->request_file, files[0].string());
}

// tmux, here or over SSH, takes the text through a paste buffer: no session entry, no
// file, and the note goes to the core as it came, whatever it holds.
TEST(PrepareDesignation, TmuxTargetsNeverGetARequestFile) {
  // On another terminal this template would need a file and the note below would be refused, so
  // both checks are shown to be skipped for tmux.
  DropCommandDesk desk(testing::with_settings(with_default_template("Look:\n{image_path}")));
  const Designation d = designate(desk, testing::tmux_row("%1"), 2);
  // Only the transport differs from the listed key. The test looks at what was sent to the core
  // and leaves the reply unchecked.
  core::SessionKey remote = d.key;
  remote.transport = core::Transport::SshTmux;
  for (const core::SessionKey& key : {d.key, remote}) {
    SCOPED_TRACE(core::json_name(key.transport));
    desk.call("select_drop_target", choice_of(key, d.drop_id, "two\nlines \x1b[2J"));
    // No session entry appears although a template is set: the row is read only on the way to a
    // request file.
    EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "screen reader off", "select attachOnly"}));
    EXPECT_EQ(desk.tap().last_context()->user_note, "two\nlines \x1b[2J");
    EXPECT_EQ(desk.tap().last_context()->request_file, std::nullopt);
    EXPECT_TRUE(desk.request_files().empty());
  }
}

// A page that showed another Drop: nothing is resolved or saved, and the core refuses.
TEST(PrepareDesignation, AnotherDropsIdGoesToTheCoreUncorrelated) {
  DropCommandDesk desk;
  const Designation d =
      designate(desk, testing::terminal_row(core::Transport::Iterm2, "w0t0p0", "/dev/ttys030"), 2);
  const InvokeResult reply = desk.call("select_drop_target", choice_of(d.key, "drop-999"));
  // The id is not that of the active Drop, so the correlation keeps the page's id but names no
  // captures and no first available one.
  EXPECT_EQ(desk.tap().last_correlation(),
            (core::DropSelectionCorrelation{"drop-999", {}, std::nullopt}));
  // With no capture ids to look up, the context has neither paths nor a timestamp, although the
  // real Drop holds two images.
  EXPECT_EQ(desk.tap().last_context()->image_path, "");
  EXPECT_EQ(desk.tap().last_context()->timestamp, "");
  EXPECT_TRUE(desk.request_files().empty());
  // The refusal comes from the core, which compares the page's id with its own Drop.
  EXPECT_EQ(reply, rejected(shell::AppError{
                       shell::AppErrorCategory::Discovery,
                       "That drop changed before Tarnwick could use the choice, so nothing was "
                       "sent. Choose the target again for the current drop.",
                       std::string(shell::kStaleUserAction)}));
}

// The first image that does not resolve refuses the designation whole: one refusal
// report naming it with its kind, one diagnostic line, and no selection.
TEST(PrepareDesignation, AnImageThatNoLongerResolvesRefusesTheWholeDesignation) {
  // `break_it` damages one stored image. `kind` is the availability's JSON name, used both in the
  // log and to read the expected state; `error` is the message in the diagnostic line.
  struct Case {
    const char* why;
    std::function<void(DropCommandDesk&, const std::filesystem::path&)> break_it;
    const char* kind;
    const char* error;
  };
  const Case cases[] = {
      {"file deleted",
       [](DropCommandDesk&, const std::filesystem::path& p) { std::filesystem::remove(p); },
       "missingFile", "the capture file is no longer available"},
      // A folder where the image was is not a file that can be read safely.
      {"file replaced by a folder",
       [](DropCommandDesk&, const std::filesystem::path& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       "validationFailed", "the capture record cannot be used safely"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DropCommandDesk desk;
    // Four images with the third broken, so a report naming simply the first or the last image
    // would fail the test.
    const Designation d = designate(
        desk, testing::terminal_row(core::Transport::Iterm2, "w0t0p0", "/dev/ttys030"), 4);
    c.break_it(desk, desk.capture_path(d.captures[2]));
    ::testing::internal::CaptureStderr();
    const InvokeResult reply = desk.call("select_drop_target", choice_of(d.key, d.drop_id));
    // Compares the whole captured output, so a second diagnostic line would fail the test too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("tarnwick: a bundle image could not be resolved at designation: ") +
                  c.error + "; the drop was refused whole\n");
    EXPECT_EQ(reply, rejected(kImageGone));
    // The refusal report takes the place of the screen reader report and the selection.
    EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "refuse " + d.captures[2] + " " + c.kind}));
    const auto drop = desk.snapshot().active_drop;
    // The Drop outlives the refusal, and the broken item is marked in it so that the page can show
    // which image to remove.
    ASSERT_TRUE(drop.has_value());
    EXPECT_EQ(drop->context_bundle.items()[2].availability,
              *core::read_context_bundle_availability(c.kind, "$"));
  }
}

TEST(PrepareDesignation, AnImageNoLongerIndexedIsAnUnknownCapture) {
  DropCommandDesk desk;
  const auto key = desk.list({testing::tmux_row("%1")}).at(0);
  const std::string kept = desk.add_capture();
  // The second id was never stored. The first one resolves, so the lookup has to go past it to
  // find the refusal.
  const std::string drop_id = desk.begin_drop({kept, "cap-00000000000000ff"});
  // This test sets up its Drop without `designate`, so it clears the log itself.
  desk.tap().take();
  // The target is tmux, which shows that the image check comes before the branch on the transport
  // and applies to it as well.
  EXPECT_EQ(desk.call("select_drop_target", choice_of(key, drop_id)), rejected(kImageGone));
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "refuse cap-00000000000000ff unknownCapture"}));
}

TEST(PrepareDesignation, ADeletedTemplateIsRefusedBeforeAnyImageIsLooked) {
  DropCommandDesk desk;
  const Designation d = designate(desk, testing::tmux_row("%1"), 1);
  // With the image gone as well, two refusals are possible; receiving the template's shows that it
  // is checked first.
  std::filesystem::remove(desk.capture_path(d.captures[0]));
  support::Json choice = choice_of(d.key, d.drop_id);
  // The library in these settings is empty, so this id stands for a template that no longer
  // exists.
  choice["templateId"] = 41u;
  EXPECT_EQ(desk.call("select_drop_target", choice),
            rejected(shell::AppError{
                shell::AppErrorCategory::Routing,
                "Nothing was sent: the template you chose with a ⌃ shortcut was deleted.",
                "Press another ⌃ shortcut, or press Enter again to use the default template."}));
  // No refusal report for the missing image: the Drop's items stay as they were.
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot"}));
}

// A request file that cannot be saved refuses with the storage pair, whatever the
// reason.
TEST(PrepareDesignation, ARequestFileThatCannotBeSavedRefusesTheDesignation) {
  // `capture_session` decides whether the desk has a session at all, and `folder_taken` whether a
  // plain file blocks the folder for request files.
  struct Case {
    const char* why;
    bool capture_session;
    bool folder_taken;
  };
  const Case cases[] = {
      {"no capture session in this run", false, false},
      {"a file where the folder goes", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::DeskOptions options;
    options.capture_session = c.capture_session;
    DropCommandDesk desk(std::move(options));
    const Designation d =
        designate(desk, testing::terminal_row(core::Transport::Cmux, "surface-1", "/dev/tty4"), 1);
    if (c.folder_taken) {
      // Written after the capture is stored, so only saving the request file meets it. The
      // temporary stream closes at the end of the statement, before the command runs.
      std::ofstream(desk.cache_dir() / "drop-requests") << "not a folder";
    }
    // The two-line note forces a request file; with a blank note the single path would need none
    // and neither case would fail.
    EXPECT_EQ(desk.call("select_drop_target", choice_of(d.key, d.drop_id, "a\nb")),
              rejected(kRequestFileNotSaved));
    // Saving comes before the screen reader report, so a failed save leaves the core untouched.
    EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot"}));
  }
}

// A core gone between the steps: the effects before stay (a saved request file), the
// answer is the offline error.
TEST(PrepareDesignation, ACoreThatStopsAnsweringIsOffline) {
  DropCommandDesk desk(testing::with_settings(with_default_template("Look:\n{image_path}")));
  const Designation d =
      designate(desk, testing::terminal_row(core::Transport::Iterm2, "w0t0p0", "/dev/ttys030"), 1);
  // The query still reaches the log, but its answer never comes, which the command sees as a core
  // that is gone.
  desk.tap().drop_unanswered({"session entry"});
  EXPECT_EQ(desk.call("select_drop_target", choice_of(d.key, d.drop_id)),
            rejected(shell::AppError::core_offline()));
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "session entry"}));
  // The row is needed to render the template, so preparation stops before there is text to save.
  EXPECT_TRUE(desk.request_files().empty());

  // Replaces the earlier setting: the session entry is answered again, and only the selection
  // stays without an answer.
  desk.tap().drop_unanswered({"select"});
  EXPECT_EQ(desk.call("select_drop_target", choice_of(d.key, d.drop_id)),
            rejected(shell::AppError::core_offline()));
  // The two-line template was saved before the selection failed, and the file is not taken back.
  EXPECT_EQ(desk.request_files().size(), 1u);
}

TEST(PrepareDesignation, VoiceOverIsReportedOncePerPreparedDesignationOnly) {
  DropCommandDesk desk;
  desk.app().desktop().set_voice_over_enabled(true);
  const Designation d = designate(desk, testing::tmux_row("%1"), 1);
  // The first choice names a template that does not exist, so it is refused before the report
  // about VoiceOver.
  support::Json deleted = choice_of(d.key, d.drop_id);
  deleted["templateId"] = 9u;
  desk.call("select_drop_target", deleted);
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot"}));
  desk.call("select_drop_target", choice_of(d.key, d.drop_id));
  // The state is read from the desktop during preparation, which is why the log now says `on`
  // where the other tests see `off`.
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "screen reader on", "select attachOnly"}));
}

}  // namespace
}  // namespace tarnwick::commands
