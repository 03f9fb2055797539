// The built program and the loopback shell as separate processes: window lines and URL
// files, the single-instance hand-off in both directions and beside an instance that does
// not answer, SIGTERM as the exit request, and the context failure's exit status.
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_shell/loopback_shell.hpp"
#include "src/exec/run.hpp"
#include "src/shell/run.hpp"
#include "support/test_folder.hpp"
#include "support/unique_fd.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick {
namespace {

namespace ws = platform::window_shell;
using namespace std::chrono_literals;

// Generous: the machine may be busy with other builds.
constexpr auto kStartDeadline = 30s;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fresh XDG folders for the test process and every program it starts, so that no
// running Tarnwick takes the launches.
class ShellProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A test hands a folder in it to another account.
    std::string pattern =
        (support::temp_directory_other_accounts_reach() / "tw-proc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    use_folders_in(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Fresh XDG folders under `base`, for this process and what it starts from now on.
  void use_folders_in(const std::filesystem::path& base) {
    folders_ = base;
    for (const char* name : {"run", "data", "cache", "config"}) {
      std::filesystem::create_directories(base / name);
    }
    ::setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
  }

  std::filesystem::path runtime() const { return folders_ / "run" / "tarnwick"; }
  std::filesystem::path data() const { return folders_ / "data" / "tarnwick"; }

  // The setup writes the run marker before it reads the large documents.
  bool marker_appears() const {
    for (int i = 0; i < 1500; ++i) {
      if (std::filesystem::exists(data() / "run-marker.json")) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The capture working folder is made near the end of the setup.
  bool setup_is_over() const {
    if (!marker_appears()) return false;
    for (int i = 0; i < 1500; ++i) {
      if (!capture_folders().empty()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The capture working folders in the runtime folder.
  std::vector<std::string> capture_folders() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runtime(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("capture-") && entry.is_directory()) names.push_back(name);
    }
    return names;
  }

  std::filesystem::path root_;
  std::filesystem::path folders_;
};

using testing::RunningProgram;

TEST_F(ShellProcessTest, WindowLinesUrlFilesSecondLaunchAndSigterm) {
  RunningProgram first(TARNWICK_BINARY);
  const auto lines = first.lines_until("tarnwick: window launcher ");
  ASSERT_EQ(lines.size(), 2u);
  const std::regex line_form(
      R"(tarnwick: window (main|launcher) (http://127\.0\.0\.1:[0-9]+/[a-z]+\.html#token=[0-9a-f]{32}))");
  for (const auto& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
    const auto file = runtime() / (match[1].str() + ".url");
    EXPECT_EQ(file_text(file), match[2].str() + "\n");
    EXPECT_EQ(mode_of(file), 0600u);
  }
  EXPECT_EQ(mode_of(runtime()), 0700u);
  EXPECT_EQ(mode_of(root_ / "data" / "tarnwick"), 0700u);
  EXPECT_EQ(mode_of(root_ / "cache" / "tarnwick"), 0700u);

  // A second launch prints the running instance's launcher line and ends.
  exec::Bounded second = exec::run(TARNWICK_BINARY, {}, std::nullopt, kStartDeadline);
  EXPECT_TRUE(second.succeeded()) << second.stderr;
  EXPECT_EQ(second.stdout, lines[1] + "\n");
  EXPECT_EQ(second.stderr.find("http://"), std::string::npos);

  const int status = first.stop_with(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string errors = first.rest_of_stderr();
  EXPECT_NE(errors.find("tarnwick: RunEvent::Exit\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("http://"), std::string::npos) << errors;
  EXPECT_FALSE(std::filesystem::exists(runtime()));
}

// What a killed instance left in the runtime folder (its socket, address files and
// capture working folder) is replaced or removed by the next launch, which runs; a file
// of another kind there is left alone.
TEST_F(ShellProcessTest, WhatAKilledInstanceLeftInTheRuntimeFolderGoesAtTheNextStart) {
  std::vector<std::string> left;
  {
    RunningProgram killed(TARNWICK_BINARY);
    killed.lines_until("tarnwick: window launcher ");
    ASSERT_TRUE(setup_is_over());
    left = capture_folders();
    const int status = killed.stop_with(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status));
  }
  ASSERT_TRUE(std::filesystem::exists(runtime() / "instance.sock"));
  ASSERT_EQ(left.size(), 1u);
  std::ofstream(runtime() / "notes.txt") << "the user's\n";
  RunningProgram next(TARNWICK_BINARY);
  EXPECT_EQ(next.lines_until("tarnwick: window launcher ").size(), 2u);
  ASSERT_TRUE(setup_is_over());
  const auto now = capture_folders();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], left[0]);
  EXPECT_EQ(file_text(runtime() / "notes.txt"), "the user's\n");
  const int status = next.stop_with(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Its own working folder goes with it; the user's file stays.
  EXPECT_TRUE(capture_folders().empty());
  EXPECT_TRUE(std::filesystem::exists(runtime() / "notes.txt"));
}

// Every file under `folder` with its inode, modification time and content.
std::map<std::string, std::string> files_under(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    std::string state = std::to_string(info.st_ino) + " " + std::to_string(info.st_mtim.tv_sec) +
                        "." + std::to_string(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode)) state += " " + file_text(entry.path());
    files[entry.path().lexically_relative(folder).string()] = state;
  }
  return files;
}

// While the running instance is stopped, a second launch cannot reach it: it says so and
// ends, writing and removing nothing of the first instance's, and does not claim that
// the first instance's run ended abnormally. Resumed, the first takes launches again.
TEST_F(ShellProcessTest, ALaunchBesideAStoppedInstanceEndsAndTouchesNothing) {
  RunningProgram first(TARNWICK_BINARY);
  const auto lines = first.lines_until("tarnwick: window launcher ");
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_TRUE(setup_is_over());
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
  const auto runtime_before = files_under(runtime());
  const auto data_before = files_under(data());
  EXPECT_TRUE(runtime_before.contains("instance.sock"));
  EXPECT_TRUE(runtime_before.contains(capture_folders().at(0)));

  exec::Bounded second = exec::run(TARNWICK_BINARY, {}, std::nullopt, kStartDeadline);
  ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
  const auto* exited = std::get_if<exec::Exited>(&second.outcome);
  EXPECT_NE(exited, nullptr) << "the second launch did not end by itself";
  if (exited) {
    EXPECT_NE(exited->code, std::optional<std::int32_t>(0));
  }
  EXPECT_EQ(second.stdout, "");
  EXPECT_EQ(second.stderr,
            "tarnwick: Another Tarnwick holds the data folder and is not answering, so this one "
            "did not start. Wait until it responds or quit it, then start Tarnwick again.\n");
  EXPECT_EQ(files_under(runtime()), runtime_before);
  EXPECT_EQ(files_under(data()), data_before);

  exec::Bounded third = exec::run(TARNWICK_BINARY, {}, std::nullopt, kStartDeadline);
  EXPECT_TRUE(third.succeeded()) << third.stderr;
  EXPECT_EQ(third.stdout, lines[1] + "\n");
  const int status = first.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The inode and modification time of `path`; empty when it is not there.
std::string identity_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "";
  return std::to_string(info.st_ino) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec);
}

// What a launch says when the data folder's instance left no way to reach it.
constexpr std::string_view kNoWayToReach =
    "tarnwick: Another Tarnwick holds the data folder and has left no way to reach it (it "
    "takes no launches, or could not record where it takes them, as on a full disk), so this "
    "one did not start. Quit it, then start Tarnwick again.\n";

// A later launch with the same data folder never runs beside the running instance,
// whatever its runtime folder: it is handed to the instance, or, when that one takes no
// launches (it has no runtime folder of its own), it ends with status 1 and the words of
// a launch beside an instance that does not answer. It starts no run of its own (the run
// marker stays the first instance's, nobody is told of an abnormal end), and every file
// in the runtime folder that is not the running instance's stays. The case with another
// account's folder needs root to make it; without root the test runs the others and shows as
// skipped.
TEST_F(ShellProcessTest, ALaunchNeverRunsBesideTheInstanceOfItsDataFolder) {
  struct Case {
    const char* why;
    // Run before the first launch, with the case's folders in place.
    std::function<void(const std::filesystem::path& runtime)> prepare;
    // The second launch has no XDG_RUNTIME_DIR: its runtime folder is another one.
    bool second_without_runtime_variable;
    bool handed_over;
    bool needs_root = false;
  };
  const Case cases[] = {
      {"one launch from the desktop with XDG_RUNTIME_DIR, one from an SSH login without it",
       [](const std::filesystem::path&) {}, true, true},
      {"the runtime folder belongs to another account",
       [](const std::filesystem::path& runtime) {
         std::filesystem::create_directories(runtime);
         std::ofstream(runtime / "theirs.url") << "not ours\n";
         ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chown((runtime / "theirs.url").c_str(), 65534, 65534), 0);
       },
       false, false, true},
      // As on a full tmpfs: the lock file cannot be made there.
      {"the runtime folder's lock cannot be made",
       [](const std::filesystem::path& runtime) {
         std::filesystem::create_directories(runtime / "instance.lock");
         std::ofstream(runtime / "theirs.url") << "not ours\n";
       },
       false, false},
  };
  int number = 0;
  std::vector<std::string> not_run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ++number;
    if (c.needs_root && ::geteuid() != 0) {
      not_run.emplace_back(c.why);
      continue;
    }
    use_folders_in(root_ / ("case-" + std::to_string(number)));
    c.prepare(runtime());
    const bool foreign_file = std::filesystem::exists(runtime() / "theirs.url");

    RunningProgram first(TARNWICK_BINARY);
    const auto lines = first.lines_until("tarnwick: window launcher ");
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(marker_appears());
    const std::string marker = identity_of(data() / "run-marker.json");

    const std::string runtime_variable = std::getenv("XDG_RUNTIME_DIR");
    if (c.second_without_runtime_variable) ::unsetenv("XDG_RUNTIME_DIR");
    exec::Bounded second = exec::run(TARNWICK_BINARY, {}, std::nullopt, kStartDeadline);
    ::setenv("XDG_RUNTIME_DIR", runtime_variable.c_str(), 1);

    if (c.handed_over) {
      EXPECT_TRUE(second.succeeded()) << second.stderr;
      EXPECT_EQ(second.stdout, lines[1] + "\n");
    } else {
      const auto* exited = std::get_if<exec::Exited>(&second.outcome);
      ASSERT_NE(exited, nullptr) << "the second launch did not end by itself";
      EXPECT_EQ(exited->code, std::optional<std::int32_t>(1));
      EXPECT_EQ(second.stdout, "");
      EXPECT_EQ(second.stderr, std::string(kNoWayToReach));
    }
    EXPECT_EQ(identity_of(data() / "run-marker.json"), marker);
    // The launch without XDG_RUNTIME_DIR did not take the folder it would have used.
    EXPECT_FALSE(std::filesystem::exists(folders_ / "cache" / "tarnwick" / "runtime"));

    const int status = first.stop_with(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string errors = first.rest_of_stderr() + second.stderr;
    EXPECT_EQ(errors.find("previous run ended abnormally"), std::string::npos) << errors;
    if (foreign_file) {
      EXPECT_EQ(file_text(runtime() / "theirs.url"), "not ours\n");
    }
  }
  if (!not_run.empty())
    GTEST_SKIP() << fmt::format("not run without root: {}", fmt::join(not_run, "; "));
}

// An instance that could not record its socket in the data folder's lock (a full disk
// refuses even those few bytes) is still reached by a launch that shares its runtime
// folder, at its socket there.
TEST_F(ShellProcessTest, AnInstanceThatCouldNotRecordItsSocketIsStillReached) {
  RunningProgram first(TARNWICK_BINARY);
  const auto lines = first.lines_until("tarnwick: window launcher ");
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_TRUE(setup_is_over());
  std::filesystem::resize_file(data() / "data.lock", 0);

  exec::Bounded second = exec::run(TARNWICK_BINARY, {}, std::nullopt, kStartDeadline);
  EXPECT_TRUE(second.succeeded()) << second.stderr;
  EXPECT_EQ(second.stdout, lines[1] + "\n");
  const int status = first.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// An instance standing in for the running one: this process holds the data folder's lock
// and records `socket` in it, where `answer` answers each launch, running as `account`
// (this user when none); what it was sent is kept.
class StandIn {
 public:
  StandIn(const std::filesystem::path& data, const std::filesystem::path& socket,
          std::string answer, std::optional<uid_t> account = std::nullopt)
      : socket_(socket), received_(socket.string() + ".received") {
    std::filesystem::create_directories(data);
    lock_ = support::UniqueFd(::open((data / "data.lock").c_str(), O_RDWR | O_CREAT, 0600));
    EXPECT_EQ(::flock(lock_.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::ftruncate(lock_.get(), 0), 0);
    const std::string record = socket.string() + "\n";
    EXPECT_EQ(::write(lock_.get(), record.data(), record.size()),
              static_cast<ssize_t>(record.size()));
    // A small server: one connection at a time, what it reads kept, then the answer.
    const std::string script =
        "import os,socket,sys\n"
        "s=socket.socket(socket.AF_UNIX)\n"
        "s.bind(sys.argv[1]); s.listen(4)\n"
        "open(sys.argv[1]+'.ready','w').close()\n"
        "while True:\n"
        "  c,_=s.accept(); data=b''\n"
        "  while True:\n"
        "    b=c.recv(4096)\n"
        "    if not b: break\n"
        "    data+=b\n"
        "  open(sys.argv[2],'ab').write(data)\n"
        "  c.sendall(os.fsencode(sys.argv[3])); c.close()\n";
    std::vector<std::string> command;
    if (account) {
      command = {"setpriv", "--reuid=" + std::to_string(*account),
                 "--regid=" + std::to_string(*account), "--clear-groups"};
    }
    command.insert(command.end(), {"env", "-C", "/", "python3", "-c", script, socket.string(),
                                   received_.string(), std::move(answer)});
    server_ = std::make_unique<RunningProgram>(command);
    for (int i = 0; i < 500 && !std::filesystem::exists(socket.string() + ".ready"); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(std::filesystem::exists(socket.string() + ".ready"));
  }
  ~StandIn() { server_->stop_with(SIGKILL); }
  std::string received() const { return file_text(received_); }

 private:
  std::filesystem::path socket_;
  std::filesystem::path received_;
  support::UniqueFd lock_;
  std::unique_ptr<RunningProgram> server_;
};

// A launch is handed only to a socket whose other end runs as this user, and it prints
// nothing of the answer but the launcher line, without its control characters: another
// account that recorded its own socket gets nothing of the launch (its working folder
// among it), and cannot steer the terminal the launch prints to.
TEST_F(ShellProcessTest, ALaunchIsHandedOnlyToThisUsersInstanceAndPrintsOnlyTheLauncherLine) {
  const std::filesystem::path sockets = root_ / "sockets";
  std::filesystem::create_directories(sockets);
  {
    StandIn ours(data(), sockets / "ours.sock",
                 "tarnwick: window launcher http://127.0.0.1:1/launcher.html\x1b]0;title\x07"
                 "\xc2\x9b"
                 "2J\r\n\x1b[2Jmore\n");
    exec::Bounded launch = exec::run(TARNWICK_BINARY, {}, std::nullopt, kStartDeadline);
    EXPECT_TRUE(launch.succeeded()) << launch.stderr;
    EXPECT_EQ(launch.stdout,
              "tarnwick: window launcher http://127.0.0.1:1/launcher.html]0;title2J\n");
    // The launch's working folder went to the instance.
    EXPECT_NE(ours.received().find("\"cwd\":"), std::string::npos) << ours.received();
  }
  if (::geteuid() != 0) GTEST_SKIP() << "another account's instance needs root to be made";
  // The other account reaches its socket's folder through the test's own, closed one.
  std::filesystem::permissions(root_, std::filesystem::perms(0711));
  std::filesystem::permissions(sockets, std::filesystem::perms(0777));
  StandIn theirs(data(), sockets / "theirs.sock", "tarnwick: window launcher http://theirs\n",
                 65534);
  exec::Bounded launch = exec::run(TARNWICK_BINARY, {}, std::nullopt, kStartDeadline);
  const auto* exited = std::get_if<exec::Exited>(&launch.outcome);
  ASSERT_NE(exited, nullptr) << "the launch did not end by itself";
  EXPECT_EQ(exited->code, std::optional<std::int32_t>(1));
  EXPECT_EQ(launch.stdout, "");
  EXPECT_EQ(theirs.received(), "");
}

// The running instance here is an in-process shell; the launch is the built program.
TEST_F(ShellProcessTest, TheRunningInstanceGetsTheSecondLaunch) {
  std::mutex mutex;
  std::condition_variable called;
  std::optional<std::string> cwd_seen;
  ws::ShellHooks hooks;
  hooks.second_instance = [&](ws::AppHandle& app, const std::vector<std::string>&,
                              const std::string& cwd) {
    EXPECT_TRUE(app.is_main_thread());
    std::lock_guard lock(mutex);
    cwd_seen = cwd;
    called.notify_all();
  };
  ws::ShellContext context;
  context.package = {"Tarnwick", "test"};
  context.assets = std::make_shared<ws::FolderAssets>(root_);
  ws::LoopbackOptions options;
  options.io_threads = 1;
  options.window_lines = std::tmpfile();
  auto built = ws::LoopbackShell::build(std::move(context), std::move(hooks), std::move(options));
  ASSERT_TRUE(built) << built.error();
  auto shell = std::move(std::get<std::unique_ptr<ws::LoopbackShell>>(*built));
  std::thread main_thread([&] { EXPECT_EQ(shell->run(nullptr), 0); });

  exec::Bounded second = exec::run(TARNWICK_BINARY, {}, std::nullopt, kStartDeadline);
  EXPECT_TRUE(second.succeeded()) << second.stderr;
  EXPECT_EQ(second.stdout, shell->launcher_line() + "\n");
  {
    std::unique_lock lock(mutex);
    called.wait_for(lock, kStartDeadline, [&] { return cwd_seen.has_value(); });
    EXPECT_EQ(cwd_seen, std::filesystem::current_path().string());
  }
  shell->request_exit(0);
  main_thread.join();
}

// The real context builder, given an asset table without the page every unknown path
// falls back to.
TEST(ContextFailureTest, ExitsWith101AndOneLineOnStandardError) {
  int errors[2];
  ASSERT_EQ(::pipe(errors), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(errors[1], 2);
    shell::run(app_context::AssetTable{});
  }
  ::close(errors[1]);
  std::string text;
  char buffer[1024];
  for (ssize_t count; (count = ::read(errors[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(errors[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(text,
            "tarnwick: the generated application context failed during creation: the asset "
            "table holds no /index.html\n");
}

}  // namespace
}  // namespace tarnwick
