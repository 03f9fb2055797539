/*
 * Checks the whole way from a context and a target to the text that is pasted: the choice of form,
 * the one-line fallback, the refusals of notes and templates, the request file's contents, the
 * paste request and the second rendering with remote paths. Small helpers build a target and a
 * context with fixed values, and most tests run them through tables whose rows differ in a few
 * inputs. Expected texts are spelled out in full, so a changed word or space in a prompt shows up
 * here.
 */
#include "core/actor/drop/drop_payload.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/model/remote_hosts/remote_requests.hpp"

namespace tarnwick::core {
namespace {

// The prompts themselves are local to the source file, so their wording is repeated here and has
// to be changed together with them.
constexpr std::string_view kAnalyze = "Analyze this screenshot and help me address the issue:";
constexpr std::string_view kPointer =
    "Read this request file and follow its instructions for the listed screenshots: ";

// The title "api" is what {alias} renders to in the expected texts, while transport and agent
// together select the Ghostty forms.
SessionEntry target(Transport transport, AgentKind agent) {
  SessionEntry entry;
  entry.key = SessionKey{transport, "%1", 1};
  entry.title = "api";
  entry.cwd = "/src/api";
  entry.agent = agent;
  return entry;
}

// The fixed values make template output predictable; {branch}, for instance, renders as "main".
// Without a note argument the note is empty and therefore blank.
DropContext context(std::string image_path, std::string note = "") {
  DropContext c;
  c.image_path = std::move(image_path);
  c.user_note = std::move(note);
  c.branch = "main";
  c.repository_root = "/src";
  c.timestamp = "2026-01-02T03:04:05.000+00:00";
  return c;
}

// This helper and the next take the context by value and return it, so they can be nested around a
// fresh context inside a table row.
DropContext with_request_file(DropContext c, std::string path) {
  c.request_file = std::move(path);
  return c;
}

DropContext with_template(DropContext c, std::string body) {
  c.template_body = std::move(body);
  return c;
}

// Walks through the branches of render_payload_for. The rows with the built-in prompt vary target,
// note, paths, request file and flag; the later rows do much the same for a user template.
TEST(RenderPayload, FormsByTargetAndContent) {
  const auto iterm = target(Transport::Iterm2, AgentKind::ClaudeCode);
  const auto ghostty_claude = target(Transport::Ghostty, AgentKind::ClaudeCode);
  const auto ghostty_codex = target(Transport::Ghostty, AgentKind::Codex);
  const auto tmux = target(Transport::Tmux, AgentKind::Codex);
  const std::string one = "/cache/captures/a.png";
  // A bundle of two images reaches the renderer as one string with a line feed between the paths,
  // and that line feed alone rules out the one-line form.
  const std::string two = "/cache/captures/a.png\n/cache/captures/b.png";

  struct Case {
    const char* name;
    SessionEntry target;
    DropContext context;
    bool bracket_capable;
    std::string expected;
  };
  // As an example, the note "line one\nline two" makes needs_prompt_file true, so with the file
  // /r.md the result is the pointer to it. Two images without a request file, or with an empty
  // path for it, fall through to the multi-line prompt instead. A note of white space is dropped
  // altogether, so its line feeds do not count.
  const std::vector<Case> cases = {
      {"one image, one-line note", iterm, context(one, "fix the button"), false,
       "fix the button Screenshot: " + one},
      {"one image, blank note", iterm, context(one), false, std::string(kAnalyze) + " " + one},
      {"Ghostty with Claude Code, blank note", ghostty_claude, context(one), false,
       " Analyze this screenshot and help me address the issue. " + one},
      {"Ghostty with Claude Code, note", ghostty_claude, context(one, "look"), false,
       " look " + one},
      {"Ghostty with Codex", ghostty_codex, context(one), false, std::string(kAnalyze) + " " + one},
      {"two images with a request file", iterm,
       with_request_file(context(two), "/cache/drop-requests/r1.md"), false,
       std::string(kPointer) + "/cache/drop-requests/r1.md"},
      {"two images without a request file", iterm, context(two), false,
       std::string(kAnalyze) + "\n" + two},
      {"two images, empty request file path", iterm, with_request_file(context(two), ""), false,
       std::string(kAnalyze) + "\n" + two},
      {"multi-line note with a request file", iterm,
       with_request_file(context(one, "line one\nline two"), "/r.md"), false,
       std::string(kPointer) + "/r.md"},
      {"bracket capable keeps the multi-line prompt", tmux, context(two, "see"), true,
       "see\n\nScreenshot:\n" + two},
      {"bracket capable, one image", tmux, context(one), true, std::string(kAnalyze) + "\n" + one},
      {"note of white space and line feeds is blank", iterm, context(one, " \n\t\n"), false,
       std::string(kAnalyze) + " " + one},
      {"user template on one line", iterm,
       with_template(context(one, "a\nb"), "Look at {image_path} ({agent})"), false,
       "Look at " + one + " (Claude Code)"},
      {"user template on one line, Ghostty with Claude Code", ghostty_claude,
       with_template(context(one), "Look: {image_path}"), false, " Look: " + one},
      {"user template on several lines, request file", iterm,
       with_template(with_request_file(context(one), "/r.md"), "{alias}:\n{image_path}"), false,
       std::string(kPointer) + "/r.md"},
      {"user template on several lines, no request file", iterm,
       with_template(context(one), "{alias}:\n{image_path}"), false, "api:\n" + one},
      {"user template, bracket capable", tmux,
       with_template(with_request_file(context(one), "/r.md"), "{alias}:\n{image_path}"), true,
       "api:\n" + one},
      {"blank user template means the built-in prompt", iterm, with_template(context(one), "  \n"),
       false, std::string(kAnalyze) + " " + one},
  };
  for (const auto& c : cases) {
    auto payload = render_payload_for(c.target, c.context, c.bracket_capable);
    // A refused row stops the test here, before the result is dereferenced; the name tells which
    // row it was.
    ASSERT_TRUE(payload.has_value()) << c.name;
    EXPECT_EQ(*payload, c.expected) << c.name;
  }
}

// A pane whose flag can be read gets the built-in prompt over two lines; should the probe
// find that it takes no pasted block, the one-line form kept beside it goes instead.
TEST(RenderDropPayload, KeepsTheBuiltInPromptOnOneLineBesideItsTwoLines) {
  const auto tmux = target(Transport::Tmux, AgentKind::Codex);
  const auto ghostty_claude = target(Transport::Ghostty, AgentKind::ClaudeCode);
  const std::string one = "/cache/captures/a.png";
  const std::string two = "/cache/captures/a.png\n/cache/captures/b.png";

  struct Case {
    const char* name;
    SessionEntry target;
    DropContext context;
    bool bracket_capable;
    std::string text;
    std::optional<std::string> one_line;
  };
  // In the first row the path follows a line feed in the text and a space in the one-line form;
  // otherwise the two are the same prompt. An empty last field means that settling would leave the
  // text alone.
  const std::vector<Case> cases = {
      // The form most Drops take: the flag read off must not refuse it.
      {"one image, blank note", tmux, context(one), true, std::string(kAnalyze) + "\n" + one,
       std::string(kAnalyze) + " " + one},
      // The note keeps its one-line form too.
      {"one image, one-line note", tmux, context(one, "fix the button"), true,
       "fix the button\n\nScreenshot:\n" + one, "fix the button Screenshot: " + one},
      // The one-line form is the one the target would get without a readable flag.
      {"Ghostty with Claude Code", ghostty_claude, context(one), true,
       std::string(kAnalyze) + "\n" + one,
       " Analyze this screenshot and help me address the issue. " + one},
      // Several paths cannot share one line: nothing to fall back to.
      {"two images", tmux, context(two), true, std::string(kAnalyze) + "\n" + two, std::nullopt},
      {"multi-line note", tmux, context(one, "first\nsecond"), true,
       "first\nsecond\n\nScreenshot:\n" + one, std::nullopt},
      // The user's own lines are never joined.
      {"user template on several lines", tmux,
       with_template(context(one), "{alias}:\n{image_path}"), true, "api:\n" + one, std::nullopt},
      {"user template on one line", tmux, with_template(context(one), "See {image_path}"), true,
       "See " + one, std::nullopt},
      // Without a readable flag the prompt is on one line already.
      {"flag not readable", tmux, context(one), false, std::string(kAnalyze) + " " + one,
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto payload = render_drop_payload(c.target, c.context, c.bracket_capable);
    ASSERT_TRUE(payload.has_value()) << c.name;
    EXPECT_EQ(payload->text, c.text) << c.name;
    // The fallback is compared separately, since a wrong one would not show in the text until the
    // probe reads the flag as off.
    EXPECT_EQ(payload->one_line, c.one_line) << c.name;
  }
  // The note is checked before either form is rendered, so an escape character gives no payload at
  // all, readable flag or not.
  EXPECT_FALSE(render_drop_payload(tmux, context(one, "bad\x1b"), true).has_value());
}

// The payloads are built by hand, so this covers the swap alone and does not depend on how prompts
// are rendered.
TEST(RenderDropPayload, SettlingOnOneLineKeepsOnlyTheOneLineForm) {
  DropPayload payload{"Look:\n/a.png", "Look: /a.png"};
  payload.settle_on_one_line();
  EXPECT_EQ(payload, (DropPayload{"Look: /a.png", std::nullopt}));
  payload.settle_on_one_line();  // nothing left to settle on
  EXPECT_EQ(payload, (DropPayload{"Look: /a.png", std::nullopt}));
  // With nothing to settle on, the text has to keep its line feed; a user template over several
  // lines is in this state.
  DropPayload own{"mine:\n/a.png", std::nullopt};
  own.settle_on_one_line();
  EXPECT_EQ(own.text, "mine:\n/a.png");
}

// Covers both sources of refusal, the note and the template, and the advice that template_refusal
// derives from each.
TEST(RenderPayload, RefusesUnsafeNotesAndBadTemplates) {
  const auto iterm = target(Transport::Iterm2, AgentKind::Codex);
  // One note for each kind of refused character: escape, DEL, U+0085 from the upper control range,
  // and NUL. The last is built with an explicit length, because a string made from the bare
  // literal would be empty.
  for (std::string note : {std::string("a\x1b[2J"), std::string("a\x7f"), std::string("a\u0085b"),
                           std::string("\x00", 1)}) {
    auto payload = render_payload_for(iterm, context("/a.png", note), false);
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error().kind, TemplateError::Kind::UnsafeValue);
    EXPECT_EQ(payload.error().variable, TemplateVariable::UserNote);
    // The check on its own has to agree with the rendering about every one of these notes.
    EXPECT_FALSE(check_note(context("/a.png", note)).has_value());
  }
  // Tab, both line break characters and signs beyond ASCII are allowed in a note.
  EXPECT_TRUE(check_note(context("/a.png", "tab\there\r\n—⌘")).has_value());

  // A template that does not name {image_path} is refused, since the pasted text would not lead to
  // the image.
  auto no_path = render_payload_for(iterm, with_template(context("/a.png"), "hello"), false);
  ASSERT_FALSE(no_path.has_value());
  EXPECT_EQ(no_path.error().kind, TemplateError::Kind::ImagePathCount);

  // This template uses the note, so the bad character is met while the template is rendered and
  // not by check_note. The error still names the note, and so the advice is to edit the note and
  // not the template.
  auto unsafe = render_payload_for(
      iterm, with_template(context("/a.png", "x\x07"), "{user_note}\n{image_path}"), false);
  ASSERT_FALSE(unsafe.has_value());
  EXPECT_EQ(template_refusal(unsafe.error()).user_action,
            "Nothing was sent. Edit the note, then press Enter again.");
  EXPECT_EQ(template_refusal(no_path.error()),
            refused(no_path.error().text(),
                    "Nothing was sent. Fix the prompt template in Settings, or choose Use "
                    "built-in, then press Enter again."));
}

// Results here have two layers: an error means a refusal, while a success holding an empty
// optional means that no request file is needed.
TEST(RequestFile, ContentsAndPromptFile) {
  const auto iterm = target(Transport::Iterm2, AgentKind::Codex);
  // Two paths are enough to need a file, even with a blank note.
  auto two = request_file_contents(context("/a.png\n/b.png"), iterm);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(*two, std::string(kAnalyze) + "\n/a.png\n/b.png");

  // Here the single path would fit on one line, and the note's line feed is what calls for the
  // file.
  auto note = request_file_contents(context("/a.png", "first\nsecond"), iterm);
  EXPECT_EQ(*note, std::string("first\nsecond\n\nScreenshot:\n/a.png"));

  EXPECT_EQ(*request_file_contents(context("/a.png", "one line"), iterm), std::nullopt);
  // The line feed in this note does not count, because the note is blank.
  EXPECT_EQ(*request_file_contents(context("/a.png", " \n "), iterm), std::nullopt);
  EXPECT_FALSE(request_file_contents(context("/a.png\n/b.png", "bad\x1b"), iterm).has_value());

  // A user template that leaves out the note fits on one line: no request file.
  auto one_line = request_file_contents(
      with_template(context("/a.png", "first\nsecond"), "See {image_path}"), iterm);
  EXPECT_EQ(*one_line, std::nullopt);
  // The rendered template has three lines, so all of it becomes the file's text, with "api" and
  // "main" coming from the helpers.
  auto several = request_file_contents(
      with_template(context("/a.png"), "{alias}\n{image_path}\n{branch}"), iterm);
  EXPECT_EQ(*several, std::string("api\n/a.png\nmain"));

  EXPECT_EQ(prompt_file_contents(context("/a.png")), std::nullopt);
  // A carriage return between paths counts as a line break too, and the rendered text has a line
  // feed in its place.
  EXPECT_EQ(prompt_file_contents(context("/a.png\r/b.png")),
            std::string(kAnalyze) + "\n/a.png\n/b.png");
}

// The context starts out with local paths; the contents may show only the remote ones passed in,
// one per line and in the given order.
TEST(RequestFile, RemoteContentsUseTheUploadedPaths) {
  RemoteRequestFile file{with_request_file(context("/local/a.png\n/local/b.png"), "/local/r.md"),
                         target(Transport::SshTmux, AgentKind::ClaudeCode)};
  auto contents = file.contents(
      {"/home/u/.cache/tarnwick/staging/x/a.png", "/home/u/.cache/tarnwick/staging/x/b.png"});
  ASSERT_TRUE(contents.has_value());
  EXPECT_EQ(*contents, std::string(kAnalyze) +
                           "\n/home/u/.cache/tarnwick/staging/x/a.png"
                           "\n/home/u/.cache/tarnwick/staging/x/b.png");
  // A single remote path fits on one line, so no file is needed, although the context was built
  // with two local paths.
  EXPECT_EQ(*file.contents({"/remote/a.png"}), std::nullopt);
}

// A plain request takes one line, and the empty text passes as one, but a line feed at the very
// end is already refused. A bracketed request keeps line feeds and refuses a carriage return, even
// within "\r\n".
TEST(InjectionRequest, LineBreakRules) {
  const SessionKey key{Transport::Tmux, "%1", 1};
  EXPECT_EQ(InjectionRequest::make(key, "one line")->text, "one line");
  EXPECT_EQ(InjectionRequest::make(key, "").has_value(), true);
  EXPECT_EQ(InjectionRequest::make(key, "ends\n").error(), PromptShapeProblem::MultiLine);
  EXPECT_EQ(InjectionRequest::make(key, "a\rb").error(), PromptShapeProblem::MultiLine);
  EXPECT_EQ(InjectionRequest::with_bracketed_paste(key, "ends\n")->text, "ends\n");
  EXPECT_EQ(InjectionRequest::with_bracketed_paste(key, "a\r\nb").error(),
            PromptShapeProblem::CarriageReturn);
}

TEST(InjectionRequest, FromPayloadAndBracketReading) {
  const SessionKey key{Transport::Tmux, "%1", 1};
  struct Case {
    std::string payload;
    BracketReading bracket;
    std::uint8_t confirmation;
    // None stands for an accepted request.
    std::optional<BlockReason> refusal;
  };
  // The first row pairs one line with the two inputs that would refuse a block, and still passes.
  // The rows with "a\nb" vary the confirmation while the flag is on, then the flag while the
  // confirmation is 0. The last row clears both checks and fails on its carriage return.
  const std::vector<Case> cases = {
      {"one line", BracketReading::NotRead, 1, std::nullopt},
      {"a\nb", BracketReading::On, 0, std::nullopt},
      {"a\nb", BracketReading::On, 2, std::nullopt},
      {"a\nb", BracketReading::On, 1, BlockReason::unrecognised_program()},
      {"a\nb", BracketReading::Off, 0, BlockReason::mismatch(Check::PasteAsBlock)},
      {"a\nb", BracketReading::NotRead, 0, BlockReason::unverified(Check::PasteAsBlock)},
      {"a\r\nb", BracketReading::On, 0,
       BlockReason::prompt_shape(PromptShapeProblem::CarriageReturn)},
  };
  for (const auto& c : cases) {
    auto request = injection_request(key, c.payload, c.bracket, c.confirmation);
    if (c.refusal) {
      ASSERT_FALSE(request.has_value()) << c.payload;
      EXPECT_EQ(request.error(), *c.refusal);
    } else {
      ASSERT_TRUE(request.has_value()) << c.payload;
      // An accepted request carries the key and the payload unchanged.
      EXPECT_EQ(*request, (InjectionRequest{key, c.payload}));
    }
  }
}

// Starts from one answer that fits the Drop and then spoils one input at a time, so each refusal
// can be traced to a single check.
TEST(StagedPayload, RendersWithTheRemotePaths) {
  const auto ssh = target(Transport::SshTmux, AgentKind::ClaudeCode);
  // StagedDrop keeps a reference to its context, so this one has to outlive every drop built on it
  // below.
  const DropContext local =
      with_request_file(context("/l/a.png\n/l/b.png"), std::string(kRequestFilePlaceholder));
  // The fields in order: two bundle items, staging pending, a request file expected, the flag not
  // readable, and the target's row.
  StagedDrop drop{local, 2, true, true, false, &ssh};
  auto payload = render_staged_payload(drop, {"/r/a.png", "/r/b.png"}, "/r/request.md");
  ASSERT_TRUE(payload.has_value());
  // The pointer has to name the uploaded file, which shows that the placeholder in the local
  // context was replaced.
  EXPECT_EQ(payload->text, std::string(kPointer) + "/r/request.md");

  auto protocol = BlockReason::remote_staging(
      {RemoteStagingProblem::Kind::Class, RemoteHealthFailureClass::ProtocolMismatch});
  EXPECT_EQ(render_staged_payload(drop, {"/r/a", "/r/b", "/r/c"}, "/r/q").error(), protocol);
  EXPECT_EQ(render_staged_payload(drop, {}, "/r/q").error(), protocol);
  // The empty path is read as a missing file, and a file that was expected but is missing has a
  // reason of its own instead of the protocol mismatch.
  EXPECT_EQ(render_staged_payload(drop, {"/r/a", "/r/b"}, "").error().remote_staging_problem().kind,
            RemoteStagingProblem::Kind::TmuxTooOld);
  StagedDrop not_pending = drop;
  not_pending.staging_pending = false;
  EXPECT_EQ(render_staged_payload(not_pending, {"/r/a", "/r/b"}, "/r/q").error(), protocol);
  // The opposite case: a file arrives that the Drop did not expect, and that is a protocol
  // mismatch.
  StagedDrop no_file_expected{local, 2, true, false, false, &ssh};
  EXPECT_EQ(render_staged_payload(no_file_expected, {"/r/a", "/r/b"}, "/r/q").error(), protocol);
  // Path count and request file are right here, so the missing target is the only thing left to
  // refuse.
  StagedDrop gone{local, 2, true, true, false, nullptr};
  EXPECT_EQ(render_staged_payload(gone, {"/r/a", "/r/b"}, "/r/q").error(),
            BlockReason::unverified(Check::Session));

  // One image, no request file expected: the single-line form with the remote path.
  const DropContext single = context("/l/a.png");
  StagedDrop one{single, 1, true, false, false, &ssh};
  EXPECT_EQ(render_staged_payload(one, {"/r/a.png"}, std::nullopt)->text,
            std::string(kAnalyze) + " /r/a.png");

  // A host whose flag can be read: both forms, with the remote path.
  StagedDrop readable{single, 1, true, false, true, &ssh};
  EXPECT_EQ(
      *render_staged_payload(readable, {"/r/a.png"}, std::nullopt),
      (DropPayload{std::string(kAnalyze) + "\n/r/a.png", std::string(kAnalyze) + " /r/a.png"}));
}

}  // namespace
}  // namespace tarnwick::core
