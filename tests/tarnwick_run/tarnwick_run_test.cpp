// The built program as a user starts it: fresh XDG folders, a private tmux folder with a
// server in it, and a fake notify-send first on PATH that records the notices. A page
// connected with a printed token sees the panes; stored data that cannot be used is
// announced; SIGTERM runs the exit steps and SIGKILL is reported at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "src/exec/run.hpp"
#include "support/text.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using support::Json;
using testing::PageClient;
using testing::RunningProgram;

// Scans, starts and exits on a busy machine.
constexpr auto kWait = 60s;

class TarnwickRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-run-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* name : {"run", "data", "cache", "config", "bin"}) {
      std::filesystem::create_directory(root_ / name);
    }
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("TMUX_TMPDIR", (root_ / "tmux").c_str(), 1);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "/usr/bin:/bin";
    ::setenv("PATH", ((root_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    const auto notify = root_ / "bin" / "notify-send";
    std::ofstream(notify) << "#!/bin/sh\nprintf '%s\\t%s\\n' \"$2\" \"$3\" >> '"
                          << (root_ / "notices").string() << "'\n";
    std::filesystem::permissions(notify, std::filesystem::perms::owner_all);
    socket_folder_ = root_ / "tmux" / ("tmux-" + std::to_string(::getuid()));
    std::filesystem::create_directories(socket_folder_);
    std::filesystem::permissions(socket_folder_, std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    if (server_started_) tmux({"kill-server"});
    ::setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::remove_all(root_);
  }

  exec::Bounded tmux(std::vector<std::string> command) {
    std::vector<std::string> args = {"-f", "/dev/null", "-S", socket()};
    args.insert(args.end(), command.begin(), command.end());
    return exec::run("tmux", args, std::nullopt, 10s);
  }
  std::string socket_label() const { return "tw-run-" + std::to_string(::getpid()); }
  std::string socket() const { return (socket_folder_ / socket_label()).string(); }
  std::filesystem::path data() const { return root_ / "data" / "tarnwick"; }
  // The run marker appears near the end of the setup, which may still run after the
  // window lines are out.
  bool marker_appears() const {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (!std::filesystem::exists(data() / "run-marker.json")) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // The notices shown so far, one "title<TAB>body" each.
  std::vector<std::string> notices() const {
    std::ifstream in(root_ / "notices");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> notice_titles() const {
    std::vector<std::string> titles;
    for (const auto& line : notices()) titles.push_back(line.substr(0, line.find('\t')));
    return titles;
  }

  // Starts the program, waits until its setup is over (its windows are listed and the
  // notices of the start are out), stops it with SIGTERM and answers its standard error.
  std::string run_once() {
    RunningProgram program(TARNWICK_BINARY);
    program.lines_until("tarnwick: window launcher ", kWait);
    const int status = program.stop_with(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return program.rest_of_stderr();
  }

  std::filesystem::path root_;
  std::filesystem::path socket_folder_;
  std::string saved_path_;
  bool server_started_ = false;
};

std::string window_url(const std::vector<std::string>& lines, const std::string& label) {
  const std::string prefix = "tarnwick: window " + label + " ";
  for (const auto& line : lines) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return "";
}

bool lists_session(const Json& snapshot, const std::string& key_id) {
  if (!snapshot.contains("sessions")) return false;
  for (const auto& row : snapshot["sessions"]) {
    if (row["key"]["id"] == key_id) return true;
  }
  return false;
}

// Whether a permission entry of the snapshot holds an open in-app consent prompt.
bool any_prompt(const Json& snapshot) {
  if (!snapshot.contains("permissions")) return false;
  for (const auto& [requirement, entry] : snapshot["permissions"].items()) {
    if (!entry["prompt"].is_null()) return true;
  }
  return false;
}

TEST_F(TarnwickRunTest, APageSeesThePanesAndNoHealthStandsForAbsentTerminals) {
  ASSERT_TRUE(tmux({"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "sleep", "600"})
                  .succeeded());
  server_started_ = true;
  RunningProgram program(TARNWICK_BINARY);
  const auto lines = program.lines_until("tarnwick: window launcher ", kWait);
  const std::string url = window_url(lines, "main");
  ASSERT_FALSE(url.empty());
  PageClient page(url);
  ASSERT_TRUE(page.listen("state-snapshot"));

  // The core publishes only on change: a page that connects late pulls the snapshot. The
  // window lines come before the setup has put the core under management; until then a
  // command gets the shell's argument error naming the missing state.
  const std::string first_key =
      "tmux:" + socket_label() + ":" +
      std::string(support::trim_white_space(
          tmux({"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout));
  std::optional<Json> pulled;
  const auto until = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < until) {
    pulled = page.invoke("get_snapshot", Json::object());
    ASSERT_TRUE(pulled) << "no reply";
    const bool core_not_yet_managed = (*pulled)["ok"] == false && (*pulled)["error"].is_string() &&
                                      (*pulled)["error"].get<std::string>().find(
                                          "CoreHandle is not managed") != std::string::npos;
    if (!core_not_yet_managed) {
      ASSERT_TRUE((*pulled)["ok"] == true) << pulled->dump();
      if (lists_session((*pulled)["value"], first_key)) break;
    }
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(lists_session((*pulled)["value"], first_key))
      << "get_snapshot never listed " << first_key;
  // Linux asks no permission ticket for terminals it does not scan: no consent prompt.
  EXPECT_FALSE(any_prompt((*pulled)["value"])) << (*pulled)["value"]["permissions"].dump();

  // A pane made now arrives with the next snapshot the core publishes.
  exec::Bounded made = tmux({"new-window", "-d", "-P", "-F", "#{pane_id}", "sleep", "600"});
  ASSERT_TRUE(made.succeeded()) << made.stderr;
  const std::string key_id =
      "tmux:" + socket_label() + ":" + std::string(support::trim_white_space(made.stdout));
  bool prompted = false;
  auto snapshot = page.wait_event(
      "state-snapshot",
      [&](const Json& payload) {
        prompted = prompted || any_prompt(payload);
        return lists_session(payload, key_id);
      },
      kWait);
  ASSERT_TRUE(snapshot) << "no snapshot listed " << key_id;
  EXPECT_FALSE(prompted) << "a published snapshot carried a consent prompt";
  // Linux runs no lane for iTerm2, Terminal.app or Ghostty: nothing stands for them.
  EXPECT_EQ((*snapshot)["health"], Json::array()) << (*snapshot)["health"].dump();

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(TarnwickRunTest, SigtermRunsTheExitStepsAndSigkillIsReportedAtTheNextStart) {
  {
    RunningProgram program(TARNWICK_BINARY);
    program.lines_until("tarnwick: window launcher ", kWait);
    ASSERT_TRUE(marker_appears());
    const int status = program.stop_with(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(program.rest_of_stderr().find("tarnwick: RunEvent::Exit\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(data() / "run-marker.json"));
    // The diagnostic log is finished last, so the exit line is in it too.
    std::string logged;
    for (const auto& entry :
         std::filesystem::directory_iterator(root_ / "cache" / "tarnwick" / "diagnostic-logs")) {
      std::ifstream in(entry.path());
      logged.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(logged.find("tarnwick: RunEvent::Exit"), std::string::npos) << logged;
  }
  {
    RunningProgram program(TARNWICK_BINARY);
    program.lines_until("tarnwick: window launcher ", kWait);
    ASSERT_TRUE(marker_appears());
    const int status = program.stop_with(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(program.rest_of_stderr().find("previous run ended abnormally"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::exists(data() / "run-marker.json"));
  const std::string errors = run_once();
  EXPECT_NE(errors.find("tarnwick: previous run ended abnormally\n"), std::string::npos) << errors;
}

// A data folder that is a plain file: one degradation, announced at every start.
TEST_F(TarnwickRunTest, ADataFolderThatCannotBeOpenedIsAnnouncedAtEachStart) {
  std::ofstream(data()) << "not a folder";
  const std::string errors = run_once();
  EXPECT_NE(errors.find("tarnwick: could not open the storage directory: "), std::string::npos)
      << errors;
  run_once();
  const std::vector<std::string> twice(2, "Tarnwick cannot save anything this session");
  EXPECT_EQ(notice_titles(), twice);
}

TEST_F(TarnwickRunTest, ACorruptSettingsFileIsAnnouncedWithItsBackup) {
  std::filesystem::create_directories(data());
  std::ofstream(data() / "settings.json") << "{\"schemaVersion\":1,";
  run_once();
  const auto shown = notices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("Tarnwick could not read settings.json\t")) << shown[0];
  EXPECT_NE(shown[0].find((data() / "settings.json.bak").string()), std::string::npos) << shown[0];
  EXPECT_TRUE(std::filesystem::exists(data() / "settings.json.bak"));
}

// Announced in the first of two unreadable starts only, and again after a start that
// read it.
TEST_F(TarnwickRunTest, AnUnreadableHistoryIsAnnouncedOnceUntilAStartReadsIt) {
  const std::string title = "Tarnwick could not open history.json";
  std::filesystem::create_directories(data() / "history.json");
  run_once();
  run_once();
  EXPECT_EQ(notice_titles(), std::vector<std::string>{title});
  std::filesystem::remove(data() / "history.json");
  run_once();
  EXPECT_EQ(notice_titles(), std::vector<std::string>{title});
  std::filesystem::create_directories(data() / "history.json");
  run_once();
  EXPECT_EQ(notice_titles(), std::vector<std::string>(2, title));
  // Never written over while it could not be read.
  EXPECT_TRUE(std::filesystem::is_directory(data() / "history.json"));
}

// "Capture and Drop" chosen on the launcher starts the area tool (a fake maim that waits
// as a user choosing an area would); SIGTERM then ends the capture and its working folder.
TEST_F(TarnwickRunTest, QuittingMidCaptureLogsTheSecondsAndLeavesNoWorkingFolder) {
  const auto temp = root_ / "tmp";
  std::filesystem::create_directory(temp);
  const auto started = root_ / "maim-started";
  const auto maim = root_ / "bin" / "maim";
  std::ofstream(maim) << "#!/bin/sh\necho $$ > '" << started.string() << "'\nexec sleep 600\n";
  std::filesystem::permissions(maim, std::filesystem::perms::owner_all);
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string saved_wayland = wayland ? wayland : "";
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("DISPLAY", ":99", 1);
  ::setenv("TMPDIR", temp.c_str(), 1);
  RunningProgram program(TARNWICK_BINARY);
  ::unsetenv("TMPDIR");
  ::unsetenv("DISPLAY");
  if (!saved_wayland.empty()) ::setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);

  const auto lines = program.lines_until("tarnwick: window launcher ", kWait);
  ASSERT_TRUE(marker_appears());
  PageClient launcher(window_url(lines, "launcher"));
  auto chosen = launcher.invoke("plugin:launcher|choose",
                                Json::object({{"item", "tarnwick"}, {"row", "capture_and_drop"}}));
  ASSERT_TRUE(chosen && (*chosen)["ok"] == true && (*chosen)["value"] == true)
      << (chosen ? chosen->dump() : "no reply");
  for (int i = 0; i < 3000 && !std::filesystem::exists(started); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(std::filesystem::exists(started)) << "the area tool never started";
  auto working_folders = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
      if (entry.path().filename().string().starts_with("tarnwick-capture-")) ++count;
    }
    return count;
  };
  EXPECT_EQ(working_folders(), 1);
  std::this_thread::sleep_for(1100ms);

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string errors = program.rest_of_stderr();
  const auto line = errors.find("tarnwick: quitting while a capture had been in progress for ");
  ASSERT_NE(line, std::string::npos) << errors;
  const std::string rest = errors.substr(line, errors.find('\n', line) - line);
  EXPECT_TRUE(std::regex_match(rest, std::regex(R"(.* for [1-9][0-9]* s)"))) << rest;
  EXPECT_EQ(working_folders(), 0);
  // The area tool was ended with the capture.
  std::ifstream pid_file(started);
  pid_t tool = 0;
  pid_file >> tool;
  ASSERT_GT(tool, 0);
  // Gone, or a zombie its new parent has not reaped yet.
  auto ended = [tool] {
    if (::kill(tool, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(tool) + "/stat");
    const std::string text(std::istreambuf_iterator<char>(stat), {});
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
  };
  bool gone = false;
  for (int i = 0; i < 250 && !gone; ++i) {
    gone = ended();
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace tarnwick
