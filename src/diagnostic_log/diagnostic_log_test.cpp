// The log installed for real: each case runs in a child process whose standard error is
// a file, so the test runner's own standard error is never redirected.
#include "src/diagnostic_log/diagnostic_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/commands/get_diagnostic_log_location.hpp"
#include "src/commands/reveal_diagnostic_logs.hpp"
#include "src/diagnostic_log/app_paths.hpp"
#include "src/diagnostic_log/log_sink.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/fatal.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"
#include "support/write_all.hpp"

namespace tarnwick::diagnostic_log {
namespace {

using core::DiagnosticLogLevel;
using platform::window_shell::FakeAppHandle;
using platform::window_shell::FakeShellOptions;

// A missing or empty file gives an empty string and no exception, so a check on the content fails
// with a readable difference.
std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A final line feed adds no empty line: "a\nb\n" and "a\nb" both give two lines, so the result
// does not show whether the last line was ended.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// What a child left behind: how it ended, its standard error and the log files by name.
struct ChildRun {
  // As waitpid fills it in: read it through the WIF and W macros, not as an exit code.
  int status = 0;
  std::string stderr_text;
  std::map<std::string, std::string> logs;
  // Also true when a plain file stands in the folder's place; `logs` stays empty then.
  bool folder_exists = false;

  // A child stopped by a signal has no exit status, so WIFEXITED has to hold before WEXITSTATUS
  // means anything.
  bool exited_ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  // The one log file's lines; a failure when there is not exactly one.
  std::vector<std::string> only_log_lines() const {
    // EXPECT goes on after a failure, so with no file the answer is an empty vector, and with
    // several it is the first by name. Callers assert the line count before they index.
    EXPECT_EQ(logs.size(), 1u);
    return logs.empty() ? std::vector<std::string>{} : split_lines(logs.begin()->second);
  }
};

struct ChildSetup {
  // False leaves the application without a cache folder, the case in which app_paths() answers
  // none.
  bool with_cache_dir = true;
};

// Runs `body` in a child whose standard error is a file and whose application caches
// under the test folder; the body's false answer fails the child with status 1.
ChildRun run_child(const support::TestFolder& folder,
                   const std::function<bool(FakeAppHandle&)>& body, ChildSetup setup = {}) {
  const std::filesystem::path cache = folder.path() / "cache" / "tarnwick";
  const std::filesystem::path stderr_path = folder.path() / "stderr";
  // The child works on its own copy of memory: what a body assigns to captured variables never
  // reaches the parent. Results come back through the exit status and the files under the folder.
  // The child leaves by _exit, which skips the exit handlers and stdio buffers it copied from the
  // test runner.
  const pid_t child = ::fork();
  if (child == 0) {
    // Truncated on opening, so a second run in the same folder does not see the first one's
    // output.
    const int file = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 2 tells a failed set-up apart from a body that answered false or threw, which is
    // status 1.
    if (file < 0 || ::dup2(file, STDERR_FILENO) != STDERR_FILENO) ::_exit(2);
    ::close(file);
    ::setenv("HOME", folder.path().c_str(), 1);
    bool ok = false;
    // An exception must not unwind out of the child's branch, or the child would carry on as a
    // second copy of the test runner. It leaves `ok` false.
    try {
      FakeAppHandle app(FakeShellOptions::with_folders(
          folder.path() / "data", setup.with_cache_dir ? std::optional(cache) : std::nullopt));
      ok = body(app);
    } catch (const std::exception& error) {
      support::diag(std::string("the child threw: ") + error.what());
    }
    ::_exit(ok ? 0 : 1);
  }
  ChildRun run;
  ::waitpid(child, &run.status, 0);
  // Read after waitpid, when the child and its reader thread are gone and nothing more can be
  // written.
  run.stderr_text = read_whole(stderr_path);
  const std::filesystem::path dir = cache / "diagnostic-logs";
  run.folder_exists = std::filesystem::exists(dir);
  // Iterating over a missing folder or a plain file would throw, and some cases below leave
  // exactly that behind.
  if (std::filesystem::is_directory(dir)) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      run.logs[entry.path().filename().string()] = read_whole(entry.path());
    }
  }
  return run;
}

// Unlike support::diag, adds neither the "tarnwick: " prefix nor a line feed, so a case controls
// each byte that enters the pipe.
void write_raw(std::string_view bytes) { support::write_all(STDERR_FILENO, bytes); }

// In a child: waits until the reader has echoed `bytes` bytes, so that a busy machine
// does not leave whole lines for the bounded wait of finishing.
void settle(const support::TestFolder& folder, std::uintmax_t bytes) {
  // On failure file_size answers the largest value, which would end the wait at once. The file is
  // there by now, because run_child opens it before it calls the body.
  std::error_code ignored;
  // At most 2000 rounds of 5 ms, about ten seconds. Running out is no failure here; the caller's
  // own checks then show what is absent.
  for (int i = 0; i < 2000; ++i) {
    // `bytes` counts from the start of the file, so a caller passes the length of everything
    // written so far, not of the latest line.
    if (std::filesystem::file_size(folder.path() / "stderr", ignored) >= bytes) return;
    ::usleep(5'000);
  }
}

// In a child: waits until some log file holds `text`.
void wait_stored(const support::TestFolder& folder, std::string_view text) {
  const std::filesystem::path dir = folder.path() / "cache/tarnwick/diagnostic-logs";
  for (int i = 0; i < 2000; ++i) {
    // The folder may not exist until the first line is stored. With the error code the iterator is
    // then simply at its end, and the next round tries again.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
      // Searches the whole content, so `text` must not occur in an earlier line, or the wait ends
      // too soon.
      if (read_whole(entry.path()).find(text) != std::string::npos) return;
    }
    ::usleep(5'000);
  }
}

// The reader echoes a whole chunk before handling its lines, so its message may come
// before or after the second line: both lines are echoed, and the message once.
void expect_failed_once(const std::string& stderr_text, const std::string& message) {
  // Takes out the first occurrence and compares the rest: a second message would be left over and
  // break the equality, wherever it stood.
  std::string without = stderr_text;
  const std::size_t at = without.find(message);
  // ASSERT returns from this helper, not from the calling test; here it keeps npos away from
  // erase.
  ASSERT_NE(at, std::string::npos) << stderr_text;
  without.erase(at, message.size());
  EXPECT_EQ(without, "tarnwick: one\ntarnwick: two\n");
}

TEST(DiagnosticLog, OffFromTheStartCreatesNothingAndEchoesEveryLine) {
  support::TestFolder folder;
  const ChildRun run = run_child(folder, [](FakeAppHandle& app) {
    // Off still puts the pipe in place. What must not happen is that the folder is made before
    // there is a line to store.
    install_for_app(app, DiagnosticLogLevel::Off);
    support::diag("first");
    support::diag("second");
    // Without this the child could end with lines still in the pipe, and the reader thread would
    // end with it before echoing them.
    finish_on_exit(app);
    return true;
  });
  ASSERT_TRUE(run.exited_ok()) << run.stderr_text;
  EXPECT_EQ(run.stderr_text, "tarnwick: first\ntarnwick: second\n");
  EXPECT_FALSE(run.folder_exists);
}

TEST(DiagnosticLog, SwitchingOnCreatesTheFileNamedAfterThatLinesTime) {
  support::TestFolder folder;
  const ChildRun run = run_child(folder, [&](FakeAppHandle& app) {
    auto level = install_for_app(app, DiagnosticLogLevel::Off);
    support::diag("not kept");
    // The reader reads the level when it handles a line, just after echoing it.
    settle(folder, std::string_view("tarnwick: not kept\n").size());
    ::usleep(50'000);
    // A change of level applies to lines not yet handled, even if they were written before it. Had
    // the first line still been waiting, it would be stored too.
    level->store(DiagnosticLogLevel::Standard);
    support::diag("kept at /home/bob/shot.png");
    // Finishing waits 250 ms at most, so the line is seen in the file first and a slow machine
    // cannot lose it.
    wait_stored(folder, "kept at");
    finish_on_exit(app);
    return true;
  });
  ASSERT_TRUE(run.exited_ok()) << run.stderr_text;
  const auto lines = run.only_log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The time stamp fills characters 0 to 23 and a space follows, so 24 keeps the space; the other
  // cases cut at 25 and start at the text.
  EXPECT_EQ(lines[0].substr(24), " tarnwick: kept at /home/<user>/<image>");
  // "2026-03-01T09:15:02.123Z" names "tarnwick-20260301T091502Z.log".
  const std::string& stamp = lines[0];
  const std::string expected_name = "tarnwick-" + stamp.substr(0, 4) + stamp.substr(5, 2) +
                                    stamp.substr(8, 2) + "T" + stamp.substr(11, 2) +
                                    stamp.substr(14, 2) + stamp.substr(17, 2) + "Z.log";
  EXPECT_EQ(run.logs.begin()->first, expected_name);
  EXPECT_EQ(stamp[23], 'Z');
}

TEST(DiagnosticLog, OffAndBackContinuesTheSameFile) {
  support::TestFolder folder;
  const ChildRun run = run_child(folder, [&](FakeAppHandle& app) {
    auto level = install_for_app(app, DiagnosticLogLevel::Standard);
    support::diag("one");
    // The line has to be stored before the level goes off, since the level that counts is the one
    // at handling, not at writing.
    wait_stored(folder, "one");
    level->store(DiagnosticLogLevel::Off);
    support::diag("two");
    settle(folder, std::string_view("tarnwick: one\ntarnwick: two\n").size());
    ::usleep(50'000);
    level->store(DiagnosticLogLevel::Standard);
    support::diag("three");
    wait_stored(folder, "three");
    finish_on_exit(app);
    return true;
  });
  ASSERT_TRUE(run.exited_ok()) << run.stderr_text;
  const auto lines = run.only_log_lines();
  // "two" is absent, and only_log_lines() also fails if switching back on had begun a second file.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(25), "tarnwick: one");
  EXPECT_EQ(lines[1].substr(25), "tarnwick: three");
  EXPECT_EQ(run.stderr_text, "tarnwick: one\ntarnwick: two\ntarnwick: three\n");
}

TEST(DiagnosticLog, StoresWhatTheReaderMakesOfOddLines) {
  support::TestFolder folder;
  // 2000 times five characters: 10'000 bytes, more than twice the reader's cut.
  std::string words;
  while (words.size() < 10'000) words += "word ";
  const ChildRun run = run_child(folder, [&](FakeAppHandle& app) {
    install_for_app(app, DiagnosticLogLevel::Standard);
    write_raw(words + "\n");
    write_raw("crlf line\r\n");
    write_raw("bad \xff byte\n");
    // The searched text stops before the invalid byte, which is stored in another form and would
    // not be found as written.
    wait_stored(folder, "bad ");
    // Only the end of the pipe completes this line, so it cannot be waited for; finishing has to
    // bring it out.
    write_raw("last without a feed");
    finish_on_exit(app);
    return true;
  });
  ASSERT_TRUE(run.exited_ok()) << run.stderr_text;
  // The echo is byte for byte: the long line uncut, the carriage return and the invalid byte kept,
  // and no line feed added at the end.
  EXPECT_EQ(run.stderr_text, words + "\ncrlf line\r\nbad \xff byte\nlast without a feed");
  const auto lines = run.only_log_lines();
  ASSERT_EQ(lines.size(), 4u);
  // Cut by the reader at 4096 bytes, then to the line limit.
  EXPECT_EQ(lines[0].size(), 1024u);
  // The UTF-8 bytes of the ellipsis, which marks the cut and counts towards the 1024.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "\xe2\x80\xa6");
  EXPECT_EQ(lines[1].substr(25), "crlf line");
  // 0xff cannot occur in UTF-8; U+FFFD, three bytes long, takes its place.
  EXPECT_EQ(lines[2].substr(25), "bad \xef\xbf\xbd byte");
  EXPECT_EQ(lines[3].substr(25), "last without a feed");
}

TEST(DiagnosticLog, StoresTheLimitLineAndNeverPassesTheBudget) {
  support::TestFolder folder;
  const std::string line(2000, 'z');
  // 5200 x 1025 is 5,330,000 against 5,242,880 bytes, so the limit falls within about the last
  // ninety lines and the loop does not run much longer than it must.
  const int count = 5200;  // 5200 stored lines of 1025 bytes would pass 5 MiB
  const ChildRun run = run_child(folder, [&](FakeAppHandle& app) {
    install_for_app(app, DiagnosticLogLevel::Standard);
    // Each write blocks while the pipe is full, so when the loop ends no more than a pipeful is
    // left for the bounded wait of finishing.
    for (int i = 0; i < count; ++i) write_raw(line + "\n");
    support::diag("after the limit");
    finish_on_exit(app);
    return true;
  });
  // The child's standard error is left out of the message: it holds over 10 MB, 5200 lines of 2001
  // bytes.
  ASSERT_TRUE(run.exited_ok());
  ASSERT_EQ(run.logs.size(), 1u);
  const std::string& content = run.logs.begin()->second;
  // The limit line counts too, so room for it has to be kept back before the budget is used up.
  EXPECT_LE(content.size(), kLogBudget);
  const auto lines = split_lines(content);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(25),
            "tarnwick: diagnostic log limit reached; later lines are not kept.");
  EXPECT_EQ(content.find("after the limit"), std::string::npos);
}

TEST(DiagnosticLog, OnlyTheFirstFinishActs) {
  support::TestFolder folder;
  const ChildRun run = run_child(folder, [&](FakeAppHandle& app) {
    install_for_app(app, DiagnosticLogLevel::Standard);
    support::diag("logged");
    wait_stored(folder, "logged");
    finish_on_exit(app);
    // Descriptor 2 is the file again, so this line passes no reader: it shows in standard error
    // and not in the log.
    support::diag("after finishing");
    // The first call took the handle out of the link, so this one finds none and returns without
    // touching descriptor 2.
    finish_on_exit(app);
    support::diag("after the second finish");
    return true;
  });
  ASSERT_TRUE(run.exited_ok()) << run.stderr_text;
  EXPECT_EQ(run.stderr_text,
            "tarnwick: logged\ntarnwick: after finishing\ntarnwick: after the second finish\n");
  const auto lines = run.only_log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(25), "tarnwick: logged");
}

TEST(DiagnosticLog, APlainFileInPlaceOfTheFolderFailsTheLogOnceAndTheReveal) {
  support::TestFolder folder;
  folder.write("cache/tarnwick/diagnostic-logs", "not a folder");
  const ChildRun run = run_child(folder, [&](FakeAppHandle& app) {
    install_for_app(app, DiagnosticLogLevel::Standard);
    support::diag("one");
    support::diag("two");
    finish_on_exit(app);
    auto result = commands::reveal_diagnostic_logs(
        app, [](auto&, const std::filesystem::path&) { return true; });
    return !result && result.error().category == shell::AppErrorCategory::Storage &&
           result.error().message == "Tarnwick could not show its diagnostic logs." &&
           result.error().user_action ==
               "Try again. The folder shown above is where the logs are kept.";
  });
  EXPECT_TRUE(run.exited_ok()) << run.stderr_text;
  expect_failed_once(run.stderr_text,
                     "tarnwick: the diagnostic log could not write its file; stderr only\n");
  // The file in the way must be neither replaced nor written to.
  EXPECT_EQ(read_whole(folder.path() / "cache/tarnwick/diagnostic-logs"), "not a folder");
}

TEST(DiagnosticLog, AFileOfTheSameNameFailsTheLogOnce) {
  support::TestFolder folder;
  // Names for every second the child could store its first line in.
  const auto now = std::chrono::system_clock::now();
  // 31 names, from one second before now to 29 after. File names carry whole seconds, so whichever
  // second the child stores in is taken, as long as it starts within that span.
  for (int second = -1; second < 30; ++second) {
    folder.write(
        "cache/tarnwick/diagnostic-logs/" + log_file_name(now + std::chrono::seconds(second)),
        "earlier run\n");
  }
  const ChildRun run = run_child(folder, [](FakeAppHandle& app) {
    install_for_app(app, DiagnosticLogLevel::Standard);
    support::diag("one");
    support::diag("two");
    finish_on_exit(app);
    return true;
  });
  ASSERT_TRUE(run.exited_ok()) << run.stderr_text;
  expect_failed_once(run.stderr_text,
                     "tarnwick: the diagnostic log could not write its file; stderr only\n");
  // Covers truncation and appending, and also a log under some further name, whose content would
  // differ.
  for (const auto& [name, content] : run.logs) EXPECT_EQ(content, "earlier run\n") << name;
}

TEST(DiagnosticLog, WithoutACacheFolderItSaysSoAndStandardErrorStays) {
  support::TestFolder folder;
  const ChildRun run = run_child(
      folder,
      [](FakeAppHandle& app) {
        auto level = install_for_app(app, DiagnosticLogLevel::Off);
        support::diag("still here");
        // No state was put under management, so finishing finds nothing and returns.
        finish_on_exit(app);
        // The level cell must exist and keep its level although no reader will ever load it.
        return level && level->load() == DiagnosticLogLevel::Off;
      },
      ChildSetup{.with_cache_dir = false});
  ASSERT_TRUE(run.exited_ok()) << run.stderr_text;
  EXPECT_EQ(run.stderr_text,
            "tarnwick: the diagnostic log could not be started; stderr only\n"
            "tarnwick: still here\n");
}

TEST(DiagnosticLog, AFatalLineReachesTheFileBeforeTheProcessStops) {
  support::TestFolder folder;
  // support::fatal does not come back, so there is no return statement to deduce from; the written
  // `-> bool` makes the lambda fit run_child.
  const ChildRun run = run_child(folder, [](FakeAppHandle& app) -> bool {
    install_for_app(app, DiagnosticLogLevel::Standard);
    support::fatal("broken invariant");
  });
  // The child ends by a signal, so exited_ok() would be false here even when all went well.
  ASSERT_TRUE(WIFSIGNALED(run.status));
  EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
  // The hook set at installation runs before the abort and waits for the reader, which is how the
  // line gets out of the pipe, once.
  EXPECT_EQ(run.stderr_text, "tarnwick: broken invariant\n");
  const auto lines = run.only_log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(25), "tarnwick: broken invariant");
}

TEST(DiagnosticLog, RedactsTheHomeFolderAlsoWhenHomeEndsInASlash) {
  support::TestFolder folder;
  const std::string home = folder.path().string();
  const ChildRun run = run_child(folder, [&](FakeAppHandle& app) {
    ::setenv("HOME", (home + "//").c_str(), 1);
    // HOME is read during installation, so the value with slashes has to be set before this call,
    // over the one run_child set.
    install_for_app(app, DiagnosticLogLevel::Standard);
    support::diag("open " + home + "/notes.txt failed");
    wait_stored(folder, "failed");
    finish_on_exit(app);
    return commands::get_diagnostic_log_location(app) == "~/cache/tarnwick/diagnostic-logs";
  });
  ASSERT_TRUE(run.exited_ok()) << run.stderr_text;
  const auto lines = run.only_log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(25), "tarnwick: open ~/notes.txt failed");
}

TEST(DiagnosticLogLocation, IsHomeRelativeOrEmptyWithoutACacheFolder) {
  support::TestFolder folder;
  const ChildRun inside = run_child(folder, [](FakeAppHandle& app) {
    return commands::get_diagnostic_log_location(app) == "~/cache/tarnwick/diagnostic-logs";
  });
  EXPECT_TRUE(inside.exited_ok());
  // The same folder serves again, but this application has no cache folder: the answer is an empty
  // string, not an error.
  const ChildRun without = run_child(
      folder, [](FakeAppHandle& app) { return commands::get_diagnostic_log_location(app).empty(); },
      ChildSetup{.with_cache_dir = false});
  EXPECT_TRUE(without.exited_ok());
}

TEST(DiagnosticLogCommands, AnswerPagesThroughTheDispatcher) {
  support::TestFolder folder;
  // Makes revealing fail, so that one run covers both a resolved and a rejected reply.
  folder.write("cache/tarnwick/diagnostic-logs", "not a folder");
  // The application run_child offers goes unused: the invoke hook has to be in the options before
  // an application is built from them.
  const ChildRun run = run_child(folder, [&](FakeAppHandle&) {
    shell::CommandBodies bodies;
    shell::register_commands(bodies);
    const shell::CommandDispatcher dispatcher(std::move(bodies));
    FakeShellOptions options =
        FakeShellOptions::with_folders(std::nullopt, folder.path() / "cache" / "tarnwick");
    options.hooks.invoke = dispatcher.handler();
    FakeAppHandle app(std::move(options));
    const auto location =
        app.invoke_and_wait("settings", "get_diagnostic_log_location", support::Json::object());
    const auto revealed =
        app.invoke_and_wait("settings", "reveal_diagnostic_logs", support::Json::object());
    // Compared as JSON, so category, message and advice all have to reach the page unchanged.
    const shell::AppError error{shell::AppErrorCategory::Storage,
                                "Tarnwick could not show its diagnostic logs.",
                                "Try again. The folder shown above is where the logs are kept."};
    return location ==
               platform::window_shell::InvokeResult::resolved("~/cache/tarnwick/diagnostic-logs") &&
           revealed == platform::window_shell::InvokeResult::rejected(error.to_json()) &&
           app.opened_urls().empty();
  });
  EXPECT_TRUE(run.exited_ok()) << run.stderr_text;
}

TEST(RevealDiagnosticLogs, CreatesAPrivateFolderAndRevealsIt) {
  support::TestFolder folder;
  const ChildRun run = run_child(folder, [](FakeAppHandle& app) {
    // Lives in the child, so the path is checked inside the body and only the verdict leaves it.
    std::filesystem::path shown;
    auto result =
        commands::reveal_diagnostic_logs(app, [&](auto&, const std::filesystem::path& dir) {
          shown = dir;
          return true;
        });
    return result.has_value() && shown.filename() == "diagnostic-logs";
  });
  EXPECT_TRUE(run.exited_ok());
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "cache/tarnwick/diagnostic-logs"));
  // The mask leaves out the set-id and sticky bits; what remains must be 0700, nothing for group
  // or others.
  EXPECT_EQ(
      std::filesystem::status(folder.path() / "cache/tarnwick/diagnostic-logs").permissions() &
          std::filesystem::perms::all,
      std::filesystem::perms::owner_all);
}

TEST(HomeRelative, WritesTheHomeFolderAsTilde) {
  const std::filesystem::path home = "/home/ann";
  EXPECT_EQ(home_relative("/home/ann", home), "~");
  EXPECT_EQ(home_relative("/home/ann/.cache/tarnwick", home), "~/.cache/tarnwick");
  // Shares the letters "/home/ann" but is a sibling: the relative path is "../anna/x", and its
  // leading ".." leaves the path as it is. A plain prefix test would get this wrong.
  EXPECT_EQ(home_relative("/home/anna/x", home), "/home/anna/x");
  EXPECT_EQ(home_relative("/var/cache", home), "/var/cache");
  EXPECT_EQ(home_relative("/var/cache", std::nullopt), "/var/cache");
}

}  // namespace
}  // namespace tarnwick::diagnostic_log
