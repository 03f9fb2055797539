/*
 * Runs the attempt pipeline against small shell scripts that stand in for the capture tool, and
 * checks outcome, evidence, detail and timing. Harness supplies the staging area, the
 * single-flight slot and controllable answers for the change count and the volume check. FakeTools
 * supplies a PATH folder of fake slurp, grim and maim, so the area-capture command can be chosen
 * and run without a display. The AreaTool tests that run the wrapper combine the two: the command
 * comes from the fakes, the staging file from a Harness.
 */
#include "src/capture/attempt.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "src/capture/area_tool.hpp"
#include "src/capture/image_fixtures.hpp"
#include "src/capture/volume_check.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::capture {
namespace {

using namespace std::chrono_literals;

// A fake capture tool: a shell script run with the staging file as $1 and the fixture
// file as $2.
struct Harness {
  // Declared first because staging and fixture are built from its path, and members are
  // initialised in declaration order. The fixture lies beside the work folder, not in it, so
  // clearing the staging path leaves it alone.
  support::TestFolder folder;
  std::shared_ptr<InFlight> in_flight = InFlight::create();
  StagingArea staging{folder.path() / "work"};
  std::string fixture = folder.write("fixture.png", testing::make_png(4, 3));
  long count = 0;
  bool count_moves = false;
  int volume_checks = 0;
  std::optional<WriteFailureReason> volume_reason;

  // After -c and the script, sh takes the next argument as $0, so "fake-tool" has to stand there
  // for the staging file to become $1.
  CaptureCommand tool(const std::string& script) const {
    return CaptureCommand{
        "/bin/sh", {"-c", script, "fake-tool", staging.file().string(), fixture}, std::nullopt};
  }
  // The default reads a failing exit as a refused permission; tests of the Linux reading pass
  // FailedExit::ToolFailed themselves.
  Attempt run(const CaptureCommand& command, std::chrono::nanoseconds deadline = 10s,
              FailedExit failed_exit = FailedExit::PermissionRefused) {
    // The attempt asks for the count twice. With count_moves set it gets 1 and then 2, which
    // differ; otherwise it gets 0 both times. The callbacks refer to this harness, which outlives
    // the blocking call.
    return pipeline::attempt(
        *in_flight, staging, command, deadline, [&] { return count_moves ? ++count : count; },
        [&] {
          ++volume_checks;
          return volume_reason;
        },
        failed_exit);
  }
  Attempt run(const std::string& script) { return run(tool(script)); }
};

TEST(CaptureAttempt, ClassifiesWhatTheToolDid) {
  struct Case {
    const char* name;
    std::string script;
    AttemptOutcome outcome;
    PermissionEvidence evidence;
    std::optional<std::string> detail;
  };
  // These run under FailedExit::PermissionRefused, so exit 1 without a file is a cancel with
  // Refused evidence, while the same exit with a complete PNG is a write failure without evidence.
  // The 204800 bytes on standard error come back as 200 characters and an ellipsis, so the detail
  // is cut while the tool's output is still drained.
  const Case cases[] = {
      {"a cancel", "exit 0", AttemptOutcome::CancelledByUser, PermissionEvidence::NoEvidence,
       std::nullopt},
      {"a failing exit without a file", "echo 'not allowed' >&2; exit 1",
       AttemptOutcome::CancelledByUser, PermissionEvidence::Refused, "not allowed"},
      {"a failing exit with a complete PNG", "cp \"$2\" \"$1\"; exit 1",
       AttemptOutcome::WriteFailed, PermissionEvidence::NoEvidence, std::nullopt},
      {"a capture", "cp \"$2\" \"$1\"", AttemptOutcome::Captured, PermissionEvidence::Works,
       std::nullopt},
      {"a killed tool", "kill -9 $$", AttemptOutcome::DidNotComplete,
       PermissionEvidence::NoEvidence, std::nullopt},
      {"an empty file", ": > \"$1\"", AttemptOutcome::Defective, PermissionEvidence::NoEvidence,
       std::nullopt},
      {"66 bytes", "head -c 66 \"$2\" > \"$1\"", AttemptOutcome::Defective,
       PermissionEvidence::NoEvidence, std::nullopt},
      // The mend: more than a pipe holds on standard error does not block the tool.
      {"200 KiB on standard error before the file",
       "head -c 204800 /dev/zero | tr '\\0' x >&2; cp \"$2\" \"$1\"", AttemptOutcome::Captured,
       PermissionEvidence::Works, std::string(200, 'x') + "…"},
  };
  for (const auto& c : cases) {
    Harness harness;
    Attempt attempt = harness.run(c.script);
    EXPECT_EQ(attempt.outcome, c.outcome) << c.name;
    EXPECT_EQ(attempt.evidence, c.evidence) << c.name;
    EXPECT_EQ(attempt.detail, c.detail) << c.name;
    // The volume is asked only after a zero exit that left no file but did leave a detail. The
    // plain cancel has no detail and the refused case exits 1, so neither gets that far.
    EXPECT_EQ(harness.volume_checks, 0) << c.name;
    // Holds after a successful capture too: the bytes are in attempt.png by then, and the attempt
    // clears the staging path before it returns.
    EXPECT_FALSE(std::filesystem::exists(harness.staging.file())) << c.name;
    if (c.outcome == AttemptOutcome::Captured) {
      EXPECT_EQ(attempt.png, testing::make_png(4, 3)) << c.name;
    } else {
      EXPECT_TRUE(attempt.png.empty()) << c.name;
    }
  }
}

TEST(CaptureAttempt, NamesTheDefectOfADamagedFile) {
  struct Case {
    const char* script;
    PngDefect defect;
  };
  // The sizes sit around the probe's limits: 66 bytes are too small, while 70 bytes of a real PNG
  // are long enough to be examined and found cut off. The BadHeader script keeps the 8-byte PNG
  // signature and follows it with zeros, so the file passes as a PNG but its header does not.
  const Case cases[] = {
      {": > \"$1\"", PngDefect::Empty},
      {"head -c 66 \"$2\" > \"$1\"", PngDefect::TooSmall},
      {"head -c 100 /dev/zero > \"$1\"", PngDefect::NotPng},
      {"head -c 8 \"$2\" > \"$1\"; head -c 100 /dev/zero >> \"$1\"", PngDefect::BadHeader},
      {"head -c 70 \"$2\" > \"$1\"", PngDefect::Truncated},
  };
  for (const auto& c : cases) {
    Harness harness;
    Attempt attempt = harness.run(c.script);
    // Stops at a wrong outcome, since the defect is filled in for Defective only.
    ASSERT_EQ(attempt.outcome, AttemptOutcome::Defective) << c.script;
    EXPECT_EQ(attempt.defect, c.defect) << c.script;
  }
}

TEST(CaptureAttempt, AFailingToolWithoutAFileIsNoRefusalOnLinux) {
  Harness harness;
  // Exit 1 would name tools[0], but this command's tools list is empty, so tool_failing_with(1)
  // finds 1 > 0 and returns nothing.
  Attempt attempt = harness.run(harness.tool("echo 'compositor said no' >&2; exit 1"), 10s,
                                FailedExit::ToolFailed);
  EXPECT_EQ(attempt.outcome, AttemptOutcome::ToolFailed);
  EXPECT_EQ(attempt.evidence, PermissionEvidence::NoEvidence);
  EXPECT_EQ(attempt.detail, "compositor said no");
  EXPECT_EQ(attempt.failed_tool, std::nullopt);  // the command names no tool
}

TEST(CaptureAttempt, ASilentExitReadsTheClipboardAndTheVolume) {
  {
    Harness harness;
    harness.count_moves = true;
    EXPECT_EQ(harness.run("exit 0").outcome, AttemptOutcome::CopiedToClipboard);
  }
  {
    // Something on standard error and a full volume: the capture was not saved.
    Harness harness;
    // Stands in for statvfs and reports one available block of 4096 bytes out of 100, which the
    // volume check answers with NoSpace.
    auto full = [](const char*, struct statvfs* answer) {
      *answer = {};
      answer->f_namemax = 255;
      answer->f_blocks = 100;
      answer->f_bavail = 1;
      answer->f_frsize = 4096;
      return 0;
    };
    // Worked out before the run and stored; the harness callback only hands it back when the
    // attempt asks.
    harness.volume_reason = volume::write_failure_at(harness.staging.folder(), full);
    // Exit 0 without a file would be a cancel. The line on standard error is what makes the
    // attempt consult the volume.
    Attempt attempt = harness.run("echo 'could not write' >&2; exit 0");
    EXPECT_EQ(attempt.outcome, AttemptOutcome::WriteFailed);
    EXPECT_EQ(attempt.write_failure, WriteFailureReason::NoSpace);
    EXPECT_EQ(harness.volume_checks, 1);
  }
}

TEST(CaptureAttempt, EndsATooSlowToolAtTheDeadline) {
  struct Case {
    const char* script;
    std::string detail;
  };
  // Text the tool wrote before the deadline takes the place of the general message about the time
  // limit.
  const Case cases[] = {
      {"sleep 30", "the capture process did not finish within 1 seconds and was ended"},
      {"echo 'still choosing' >&2; sleep 30", "still choosing"},
  };
  for (const auto& c : cases) {
    Harness harness;
    const auto start = std::chrono::steady_clock::now();
    Attempt attempt = harness.run(harness.tool(c.script), 1s);
    EXPECT_EQ(attempt.outcome, AttemptOutcome::DidNotComplete) << c.script;
    EXPECT_EQ(attempt.detail, c.detail) << c.script;
    // Well below the script's 30 seconds, so passing means the sleep was cut short and not waited
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.script;
    // The slot has to be empty again afterwards, or the ended tool would still count as in flight.
    EXPECT_FALSE(harness.in_flight->poll_child().has_value());
  }
}

TEST(CaptureAttempt, QuittingTakesTheToolAway) {
  Harness harness;
  // Quits from a second thread because the attempt blocks this one. The thread uses the harness by
  // reference, so it is joined before the harness goes out of scope.
  std::thread quit([&] {
    // Wait until the tool is in the slot, then quit.
    while (!harness.in_flight->poll_child()) std::this_thread::sleep_for(5ms);
    harness.in_flight->kill_on_exit();
  });
  // The 60 s deadline lies beyond the 30 s sleep, so the time limit cannot be what ends the tool.
  // The quitting message is expected in the detail even though the tool wrote a line of its own.
  Attempt attempt = harness.run(harness.tool("echo 'never read' >&2; sleep 30"), 60s);
  quit.join();
  EXPECT_EQ(attempt.outcome, AttemptOutcome::DidNotComplete);
  EXPECT_EQ(attempt.detail, "the capture process was ended because Tarnwick is quitting");
}

TEST(CaptureAttempt, AToolThatCannotStartIsNotStarted) {
  Harness harness;
  Attempt missing = harness.run(CaptureCommand{"/nonexistent/capture-tool", {}, std::nullopt});
  EXPECT_EQ(missing.outcome, AttemptOutcome::CouldNotStart);
  EXPECT_EQ(missing.detail,
            "the capture process could not be started: " + std::system_category().message(ENOENT));
  // With an empty PATH folder and no display, area_capture yields a command marked unavailable.
  // Its text has to reach the detail and name the tools that were looked for.
  Attempt none =
      harness.run(command::area_capture({"/nonexistent", "", ""}, harness.staging.file()));
  EXPECT_EQ(none.outcome, AttemptOutcome::CouldNotStart);
  ASSERT_TRUE(none.detail.has_value());
  EXPECT_NE(none.detail->find("grim"), std::string::npos);
  EXPECT_NE(none.detail->find("maim"), std::string::npos);
}

TEST(CaptureAttempt, PreparesTheStagingFolder) {
  {
    // Deleted behind the application's back: made again, private.
    Harness harness;
    ASSERT_FALSE(std::filesystem::exists(harness.staging.folder()));
    EXPECT_EQ(harness.run("cp \"$2\" \"$1\"").outcome, AttemptOutcome::Captured);
    struct stat info {};
    ASSERT_EQ(stat(harness.staging.folder().c_str(), &info), 0);
    // The mask drops the file-type bits of st_mode and leaves the permissions: full access for the
    // owner, none for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  {
    // A folder where the staging file belongs is cleared first.
    Harness harness;
    // Makes a non-empty directory at the staging file's own path. Were it left there, cp would put
    // the fixture inside it and no PNG would stand at the path itself.
    harness.folder.write("work/capture-staging.png/inside.txt", "x");
    EXPECT_EQ(harness.run("cp \"$2\" \"$1\"").outcome, AttemptOutcome::Captured);
  }
  {
    // A file where the folder belongs: the tool never starts.
    Harness harness;
    // A regular file named work keeps the folder from being prepared, so the attempt returns early
    // with a write failure and the error's message in the detail.
    harness.folder.write("work", "not a folder");
    Attempt attempt = harness.run("touch \"$0.ran\"");
    EXPECT_EQ(attempt.outcome, AttemptOutcome::WriteFailed);
    ASSERT_TRUE(attempt.detail.has_value());
    EXPECT_TRUE(attempt.detail->starts_with("the staging path could not be prepared: "));
  }
}

TEST(CaptureAttempt, ABackgroundChildHoldingStandardErrorDoesNotHoldTheAttempt) {
  Harness harness;
  // The background sleep inherits standard error and keeps its write end open for 3 seconds after
  // the shell has exited. A reader waiting for end of file would hold the attempt that long.
  Attempt attempt = harness.run("sleep 3 >&2 & cp \"$2\" \"$1\"; exit 0");
  EXPECT_EQ(attempt.outcome, AttemptOutcome::Captured);
  // The reader's grace is 250 ms; the rest is slack for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - attempt.ended_at, 1s);
}

// The area-capture wrapper against fake selection and capture tools, on a PATH of
// fakes only (never the real tools of this machine).
struct FakeTools {
  support::TestFolder folder;
  std::string bin = (folder.path() / "bin").string();

  // The execute permission and the #! line let the fake be started by its path like a real
  // program.
  void tool(const std::string& name, const std::string& script) {
    folder.write("bin/" + name, "#!/bin/sh\n" + script + "\n", std::filesystem::perms::owner_all);
  }
};

TEST(AreaTool, ChoosesTheToolThatFitsTheSession) {
  FakeTools fakes;
  fakes.tool("slurp", "exit 0");
  fakes.tool("grim", "exit 0");
  fakes.tool("maim", "exit 0");
  FakeTools only_maim;
  only_maim.tool("maim", "exit 0");
  FakeTools only_slurp;
  only_slurp.tool("slurp", "exit 0");
  struct Case {
    const char* name;
    SessionEnvironment session;
    std::optional<std::string> tool;  // the last argument; none: unavailable
  };
  // Only the choice is checked here; nothing is run. In the fallback case slurp is found but grim
  // is not, and since DISPLAY is set the search goes on to maim. With DISPLAY empty the same
  // shortage leaves the command unavailable.
  const Case cases[] = {
      {"Wayland with grim and slurp", {fakes.bin, "wayland-0", ":0"}, fakes.bin + "/grim"},
      {"X11 with maim", {fakes.bin, "", ":0"}, fakes.bin + "/maim"},
      {"Wayland without grim falls back to X11",
       {only_slurp.bin + ":" + only_maim.bin, "wayland-0", ":0"},
       only_maim.bin + "/maim"},
      {"Wayland without grim and no X11", {only_slurp.bin, "wayland-0", ""}, std::nullopt},
      {"no display at all", {fakes.bin, "", ""}, std::nullopt},
      {"a relative PATH entry is not searched", {"bin", "", ":0"}, std::nullopt},
  };
  for (const auto& c : cases) {
    CaptureCommand command = command::area_capture(c.session, "/tmp/x.png");
    if (c.tool) {
      ASSERT_FALSE(command.unavailable.has_value()) << c.name;
      EXPECT_EQ(command.args.back(), *c.tool) << c.name;
      // Index 3 is the script's first argument, because -c, the script and its $0 take 0 to 2, as
      // in Harness::tool.
      EXPECT_EQ(command.args.at(3), "/tmp/x.png") << c.name;
    } else {
      EXPECT_TRUE(command.unavailable.has_value()) << c.name;
    }
  }
}

TEST(AreaTool, AnswersAsTheSystemToolWould) {
  const std::string png = testing::make_png(4, 3);
  struct Case {
    const char* name;
    const char* slurp;
    const char* grim;
    AttemptOutcome outcome;
    std::optional<std::string> detail;
    std::optional<std::string> failed_tool = std::nullopt;
  };
  // Both failing fakes exit 1, yet slurp and grim must be told apart, so the wrapper's own status
  // carries the name: 1 is the first entry of tools, 2 the second. The capture case copies the
  // fixture only if grim's fourth argument is the geometry slurp printed, at 10,20 and 30 by 40 in
  // size; otherwise it would fail.
  const Case cases[] = {
      {"a cancelled selection", "echo 'selection cancelled' >&2; exit 1", "exit 0",
       AttemptOutcome::CancelledByUser, std::nullopt},
      {"a compositor without the layer shell",
       "echo \"compositor doesn't support zwlr_layer_shell_v1\" >&2; exit 1", "exit 0",
       AttemptOutcome::ToolFailed, "compositor doesn't support zwlr_layer_shell_v1", "slurp"},
      {"grim failing after a selection", "echo '10,20 30x40'",
       "echo 'compositor doesn'\\''t support wlr-screencopy-unstable-v1' >&2; exit 1",
       AttemptOutcome::ToolFailed, "compositor doesn't support wlr-screencopy-unstable-v1", "grim"},
      // A message over several lines reaches the log whole, on one line.
      {"grim saying why on a second line", "echo '10,20 30x40'",
       "echo 'grim failed:' >&2; echo 'no output' >&2; exit 1", AttemptOutcome::ToolFailed,
       "grim failed: no output", "grim"},
      {"a capture", "echo '10,20 30x40'", "[ \"$4\" = '10,20 30x40' ] && cp \"$FIXTURE\" \"$5\"",
       AttemptOutcome::Captured, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeTools fakes;
    const std::string fixture = fakes.folder.write("fixture.png", png);
    fakes.tool("slurp", c.slurp);
    // The fixture path is set inside the script because the wrapper gives grim only its own
    // arguments. The single quotes keep the path one word.
    fakes.tool("grim", std::string("FIXTURE='") + fixture + "'\n" + c.grim);
    Harness harness;
    CaptureCommand command =
        command::area_capture({fakes.bin, "wayland-0", ""}, harness.staging.file());
    Attempt attempt = harness.run(command, 10s, FailedExit::ToolFailed);
    EXPECT_EQ(attempt.outcome, c.outcome) << c.name;
    EXPECT_EQ(attempt.detail, c.detail) << c.name;
    EXPECT_EQ(attempt.failed_tool, c.failed_tool) << c.name;
  }
}

TEST(AreaTool, ReadsMaimsOwnCancelOnly) {
  struct Case {
    const char* maim;
    AttemptOutcome outcome;
    std::optional<std::string> detail = std::nullopt;
  };
  // A cancel and an X display failure both exit 1, so only maim's message separates them. The last
  // fake writes four bytes, fewer than the PNG signature has; Defective then shows that -s came
  // first and that the fourth argument was the staging file.
  const Case cases[] = {
      {"echo 'Selection was cancelled by keystroke or right-click.' >&2; exit 1",
       AttemptOutcome::CancelledByUser},
      // As maim says it: the reason on a line of its own.
      {"printf 'Maim encountered an error:\\nError: Failed to open X display: :0\\n' >&2; exit 1",
       AttemptOutcome::ToolFailed,
       "Maim encountered an error: Error: Failed to open X display: :0"},
      {"[ \"$1\" = -s ] && printf '\\211PNG' > \"$4\"", AttemptOutcome::Defective},
  };
  for (const auto& c : cases) {
    FakeTools fakes;
    fakes.tool("maim", c.maim);
    Harness harness;
    Attempt attempt =
        harness.run(command::area_capture({fakes.bin, "", ":0"}, harness.staging.file()), 10s,
                    FailedExit::ToolFailed);
    EXPECT_EQ(attempt.outcome, c.outcome) << c.maim;
    if (c.outcome == AttemptOutcome::ToolFailed) {
      EXPECT_EQ(attempt.failed_tool, "maim");
      EXPECT_EQ(attempt.detail, c.detail);
    }
  }
}

}  // namespace
}  // namespace tarnwick::capture
