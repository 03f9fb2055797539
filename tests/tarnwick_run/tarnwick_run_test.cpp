// The built program as a user starts it: fresh XDG folders, a private tmux folder with a
// server in it, and a fake notify-send first on PATH that records the notices. A page
// connected with a printed token sees the panes; stored data that cannot be used is
// announced; SIGTERM runs the exit steps and SIGKILL is reported at the next start.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "src/exec/run.hpp"
#include "support/text.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using support::Json;
using testing::PageClient;
using testing::RunningProgram;
using testing::TarnwickRunTest;
using testing::window_url;

constexpr auto kWait = testing::kProgramWait;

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
  // command gets an error the page can show, saying that Tarnwick is still starting.
  const std::string first_key =
      "tmux:" + socket_label() + ":" +
      std::string(support::trim_white_space(
          tmux({"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout));
  std::optional<Json> pulled;
  const auto until = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < until) {
    pulled = page.invoke("get_snapshot", Json::object());
    ASSERT_TRUE(pulled) << "no reply";
    const bool core_not_yet_managed =
        (*pulled)["ok"] == false &&
        (*pulled)["error"] == Json{{"category", "routing"},
                                   {"message",
                                    "Tarnwick is still starting, so it did not receive this "
                                    "request."},
                                   {"userAction", "Wait a moment and try again."}};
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

// Started with nothing on disk, the program still has its whole context from the
// executable: the hidden window "main" on the start page, right after start.
TEST_F(TarnwickRunTest, WithAnEmptyDataFolderTheHiddenMainWindowExistsAtStart) {
  ASSERT_FALSE(std::filesystem::exists(data()));
  RunningProgram program(TARNWICK_BINARY);
  const auto lines = program.lines_until("tarnwick: window launcher ", kWait);
  const std::string main_url = window_url(lines, "main");
  EXPECT_TRUE(std::regex_match(
      main_url, std::regex(R"(http://127\.0\.0\.1:[0-9]+/index\.html#token=[0-9a-f]{32})")))
      << main_url;
  PageClient launcher(window_url(lines, "launcher"));
  auto state = launcher.invoke("plugin:launcher|state", Json::object());
  ASSERT_TRUE(state && (*state)["ok"] == true) << (state ? state->dump() : "no reply");
  std::optional<Json> main;
  for (const auto& window : (*state)["value"]["windows"]) {
    if (window["label"] == "main") main = window;
  }
  ASSERT_TRUE(main) << (*state)["value"]["windows"].dump();
  EXPECT_EQ((*main)["title"], "tarnwick");
  EXPECT_EQ((*main)["visible"], false);
  EXPECT_EQ((*main)["url"], main_url);

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Debian has no plutil, so nothing is refused on macOS's account: the three global
// shortcuts register, the launcher page offers them, and ⌥⌘P pressed there opens the
// session list.
TEST_F(TarnwickRunTest, TheLauncherPressesTheGlobalShortcuts) {
  RunningProgram program(TARNWICK_BINARY);
  const auto lines = program.lines_until("tarnwick: window launcher ", kWait);
  PageClient launcher(window_url(lines, "launcher"));
  PageClient page(window_url(lines, "main"));
  const Json all = Json::array({"Alt+Command+4", "Alt+Command+P", "Control+Alt+Command+D"});
  Json hot_keys;
  const auto until = std::chrono::steady_clock::now() + kWait;
  // The shortcuts are installed near the end of the setup, after the window lines.
  while (hot_keys != all && std::chrono::steady_clock::now() < until) {
    auto state = launcher.invoke("plugin:launcher|state", Json::object());
    ASSERT_TRUE(state && (*state)["ok"] == true) << (state ? state->dump() : "no reply");
    hot_keys = (*state)["value"]["hotKeys"];
    if (hot_keys != all) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(hot_keys, all);

  auto pressed = launcher.invoke("plugin:launcher|press", Json{{"chord", "Alt+Command+P"}});
  ASSERT_TRUE(pressed && (*pressed)["ok"] == true && (*pressed)["value"] == true)
      << (pressed ? pressed->dump() : "no reply");
  Json browse;
  while (browse.is_null() && std::chrono::steady_clock::now() < until + kWait) {
    auto snapshot = page.invoke("get_snapshot", Json::object());
    ASSERT_TRUE(snapshot && (*snapshot)["ok"] == true) << (snapshot ? snapshot->dump() : "none");
    browse = (*snapshot)["value"]["activeBrowse"];
    if (browse.is_null()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(browse.is_null()) << "⌥⌘P opened no session list";
  EXPECT_EQ((*page.invoke("get_snapshot", Json::object()))["value"]["health"], Json::array());

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(TarnwickRunTest, SigtermRunsTheExitStepsAndSigkillIsReportedAtTheNextStart) {
  {
    RunningProgram program(TARNWICK_BINARY);
    program.lines_until("tarnwick: window launcher ", kWait);
    ASSERT_TRUE(setup_is_over());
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
    ASSERT_TRUE(setup_is_over());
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

// Without folders it can use, Tarnwick still runs: defaults, nothing saved, the data
// folder announced as unusable at every start, the window addresses only printed when
// there is no runtime folder; SIGTERM ends it cleanly. A data folder whose
// single-instance lock cannot be made counts as unusable: nothing is saved unguarded.
TEST_F(TarnwickRunTest, WithoutUsableFoldersItRunsWithDefaultsAndSavesNothing) {
  // A home the user cannot write in: root's, run as nobody, or the user's own, read-only.
  const auto home = root_ / "home";
  std::filesystem::create_directory(home);
  std::filesystem::permissions(home, std::filesystem::perms(0555));
  std::vector<std::string> as_user;
  std::string program_as_user = TARNWICK_BINARY;
  if (::geteuid() == 0) {
    as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // Nobody runs the recording notify-send and writes the notices. It runs the program
    // from a copy beside notify-send: the build tree may lie in a folder closed to other
    // accounts (root's home, a clone inside a private temporary folder).
    std::filesystem::permissions(root_, std::filesystem::perms(0711));
    std::filesystem::permissions(root_ / "bin", std::filesystem::perms(0755));
    std::filesystem::permissions(root_ / "bin" / "notify-send", std::filesystem::perms(0755));
    program_as_user = (root_ / "bin" / "tarnwick").string();
    std::filesystem::copy_file(TARNWICK_BINARY, program_as_user);
    std::filesystem::permissions(program_as_user, std::filesystem::perms(0755));
    std::ofstream(root_ / "notices").flush();
    std::filesystem::permissions(root_ / "notices", std::filesystem::perms(0666));
  }
  // A cleared environment still keeps the program to the test's own tmux folder and away
  // from any cmux socket, as the test launcher does.
  const std::vector<std::string> cleared = {
      "env",
      "-i",
      "PATH=" + (root_ / "bin").string() + ":/usr/bin:/bin",
      "TMUX_TMPDIR=" + (root_ / "tmux").string(),
      "TARNWICK_TMUX_SOCKET_ROOT=" + (root_ / "tmux").string(),
      "CMUX_SOCKET_PATH=" + (root_ / "no-cmux.sock").string()};
  auto with = [](std::vector<std::string> command, const std::vector<std::string>& more) {
    command.insert(command.end(), more.begin(), more.end());
    return command;
  };
  struct Case {
    const char* why;
    std::vector<std::string> command;
    std::function<void()> prepare;
    bool runtime_folder;
  };
  const Case cases[] = {
      {"no HOME and no XDG variable", with(cleared, {TARNWICK_BINARY}), [] {}, false},
      {"a relative HOME", with(cleared, {"HOME=relative/home", TARNWICK_BINARY}), [] {}, false},
      {"a HOME the user cannot write in",
       with(with(as_user, cleared), {"HOME=" + home.string(), program_as_user}), [] {}, false},
      {"a data folder whose single-instance lock cannot be made",
       {TARNWICK_BINARY},
       [this] { std::filesystem::create_directories(data() / "data.lock"); },
       true},
  };
  std::size_t shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    c.prepare();
    RunningProgram program(c.command);
    EXPECT_FALSE(program.lines_until("tarnwick: window launcher ", kWait).empty());
    EXPECT_TRUE(stops_cleanly(program));
    const std::string errors = program.rest_of_stderr();
    EXPECT_NE(errors.find("tarnwick: could not open the storage directory: "), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("tarnwick: no runtime folder for this run") == std::string::npos,
              c.runtime_folder)
        << errors;
    EXPECT_EQ(notice_titles(), std::vector<std::string>(++shown,
                                                        "Tarnwick cannot save anything this "
                                                        "session"));
  }
  // Nothing was written in the data folder of the last case, the run marker included.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"data.lock"});
}

// A data folder or lock file that another account could have written is not used, as
// tmux does not use such a socket folder: the run goes on with defaults, announces the
// data folder as unusable, and writes nothing there. The cases with another account's
// files need root to make them; without root the test runs the others and shows as skipped.
TEST_F(TarnwickRunTest, ADataFolderOrLockAnotherAccountCouldWriteIsNotUsed) {
  struct Case {
    const char* why;
    std::function<void()> prepare;
    std::string reason;  // in the announcement
    bool needs_root;
  };
  const Case cases[] = {
      {"a data folder every account may write",
       [this] {
         std::filesystem::create_directories(data());
         std::filesystem::permissions(data(), std::filesystem::perms(0777));
       },
       " may be written by every account", false},
      {"a data folder of another account",
       [this] {
         std::filesystem::create_directories(data());
         std::filesystem::permissions(data(), std::filesystem::perms(0755));
         ASSERT_EQ(::chown(data().c_str(), 65534, 65534), 0);
       },
       " belongs to another account", true},
      {"a link to a folder of another account",
       [this] {
         const auto theirs = root_ / "theirs";
         std::filesystem::create_directories(theirs);
         std::filesystem::permissions(theirs, std::filesystem::perms(0755));
         ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
         std::filesystem::create_directories(data().parent_path());
         std::filesystem::create_directory_symlink(theirs, data());
       },
       data().string() + " (a link to " + (root_ / "theirs").string() +
           ") belongs to another account",
       true},
      {"a lock file of another account",
       [this] {
         std::filesystem::create_directories(data());
         std::filesystem::permissions(data(), std::filesystem::perms(0700));
         std::ofstream(data() / "data.lock") << "/tmp/theirs.sock\n";
         ASSERT_EQ(::chown((data() / "data.lock").c_str(), 65534, 65534), 0);
       },
       "data.lock belongs to another account. Remove it: Tarnwick makes its own when it starts.",
       true},
      {"a lock file every account may write",
       [this] {
         std::filesystem::create_directories(data());
         std::filesystem::permissions(data(), std::filesystem::perms(0700));
         std::ofstream(data() / "data.lock") << "/tmp/theirs.sock\n";
         std::filesystem::permissions(data() / "data.lock", std::filesystem::perms(0666));
       },
       "data.lock may be written by every account. Remove it: Tarnwick makes its own when it "
       "starts.",
       false},
      // That account would choose the folder: here another program's, whose unreadable
      // settings.json a run would set aside.
      {"a link of another account to a folder of the user's",
       [this] {
         std::filesystem::create_directories(root_ / "mine");
         std::ofstream(root_ / "mine" / "settings.json") << "{\"another program\":";
         std::filesystem::create_directory_symlink(root_ / "mine", data());
         ASSERT_EQ(::lchown(data().c_str(), 65534, 65534), 0);
       },
       "The link " + data().string() + " on the way to " + data().string() + " (a link to " +
           (root_ / "mine").string() + ") belongs to another account. ",
       true},
      // The owner of a sticky folder may swap the user's link in it.
      {"the user's link in a sticky folder of another account",
       [this] {
         std::filesystem::create_directories(root_ / "mine");
         std::filesystem::create_directory_symlink(root_ / "mine", data());
         ASSERT_EQ(::chown(data().parent_path().c_str(), 65534, 65534), 0);
         std::filesystem::permissions(data().parent_path(), std::filesystem::perms(01777));
       },
       "The folder " + data().parent_path().string() + " on the way to " + data().string() +
           " belongs to another account. ",
       true},
      // That account may rename the user's folder away and put its own in its place.
      {"a folder of the user's in a folder of another account",
       [this] {
         std::filesystem::create_directories(data());
         ASSERT_EQ(::chown(data().parent_path().c_str(), 65534, 65534), 0);
       },
       "The folder " + data().parent_path().string() + " on the way to " + data().string() +
           " belongs to another account. ",
       true},
      // Every hop of the chain is named, not only the first.
      {"a chain of the user's links ending at a folder of another account",
       [this] {
         const auto theirs = root_ / "theirs";
         std::filesystem::create_directories(theirs);
         ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
         std::filesystem::create_directory_symlink(theirs, root_ / "next");
         std::filesystem::create_directory_symlink(root_ / "next", data());
       },
       data().string() + " (a link to " + (root_ / "next").string() + ", which links to " +
           (root_ / "theirs").string() + ") belongs to another account. ",
       true},
      // Said as a link and where it points; no folder is made at its end.
      {"a link to a folder that does not exist",
       [this] { std::filesystem::create_directory_symlink(root_ / "gone" / "tarnwick", data()); },
       data().string() + " (a link to " + (root_ / "gone" / "tarnwick").string() + ") leads to " +
           (root_ / "gone").string() +
           ", which does not exist. Make that folder, or remove "
           "the link.",
       false},
  };
  std::vector<std::string> not_run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.needs_root && ::geteuid() != 0) {
      not_run.emplace_back(c.why);
      continue;
    }
    std::filesystem::remove_all(data());
    for (const char* name : {"theirs", "mine", "next", "gone"}) {
      std::filesystem::remove_all(root_ / name);
    }
    ASSERT_EQ(::chown(data().parent_path().c_str(), ::getuid(), ::getgid()), 0);
    std::filesystem::permissions(data().parent_path(), std::filesystem::perms(0755));
    c.prepare();
    // What the way leads to, the folder of another program included.
    auto listing = [this] {
      std::vector<std::string> names;
      if (!std::filesystem::exists(data())) return names;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(data())) {
        names.push_back(entry.path().lexically_relative(data()).string());
      }
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> before = listing();
    RunningProgram program(std::string(TARNWICK_BINARY));
    EXPECT_FALSE(program.lines_until("tarnwick: window launcher ", kWait).empty());
    EXPECT_TRUE(stops_cleanly(program));
    const std::string errors = program.rest_of_stderr();
    EXPECT_NE(errors.find("tarnwick: could not open the storage directory: "), std::string::npos)
        << errors;
    EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    EXPECT_EQ(listing(), before);
    EXPECT_FALSE(std::filesystem::exists(root_ / "gone"));
  }
  if (!not_run.empty())
    GTEST_SKIP() << fmt::format("not run without root: {}", fmt::join(not_run, "; "));
}

// A data folder that is a link to a folder of the user's own (moved to another disk, or
// kept with the dotfiles) is that folder: what one run keeps there, the next finds. Here
// the run marker of a run that was killed, which the next start reports.
TEST_F(TarnwickRunTest, ADataFolderBehindALinkToTheUsersOwnFolderKeepsItsData) {
  const auto moved = root_ / "moved";
  std::filesystem::create_directory(moved);
  std::filesystem::permissions(moved, std::filesystem::perms(0700));
  std::filesystem::create_directories(data().parent_path());
  std::filesystem::create_directory_symlink(moved, data());
  {
    RunningProgram program(TARNWICK_BINARY);
    program.lines_until("tarnwick: window launcher ", kWait);
    ASSERT_TRUE(setup_is_over());
    EXPECT_TRUE(WIFSIGNALED(program.stop_with(SIGKILL)));
  }
  EXPECT_TRUE(std::filesystem::exists(moved / "run-marker.json"));
  const std::string errors = run_once();
  EXPECT_NE(errors.find("tarnwick: previous run ended abnormally\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("could not open the storage directory"), std::string::npos) << errors;
  EXPECT_EQ(notice_titles(), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_symlink(data()));
}

// The snapshot the main window's page pulls once the core answers it; none when it
// never does.
std::optional<Json> pulled_snapshot(PageClient& page) {
  const auto until = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    auto pulled = page.invoke("get_snapshot", Json::object());
    if (!pulled) return std::nullopt;
    if ((*pulled)["ok"] == true) return (*pulled)["value"];
    // Still starting: the core is not under management yet.
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
}

// Flips "sortRecentFirst" through the page; the value set.
bool change_a_setting(PageClient& page) {
  auto snapshot = pulled_snapshot(page);
  EXPECT_TRUE(snapshot) << "the core never answered";
  if (!snapshot) return false;
  Json settings = (*snapshot)["settings"];
  const bool sorted = !settings["sortRecentFirst"].get<bool>();
  settings["sortRecentFirst"] = sorted;
  auto changed =
      page.invoke("update_settings",
                  Json{{"settings", settings}, {"changedKeys", Json::array({"sortRecentFirst"})}});
  EXPECT_TRUE(changed && (*changed)["ok"] == true) << (changed ? changed->dump() : "no reply");
  return sorted;
}

// Whether `folder` comes to hold a settings.json with "sortRecentFirst" at `sorted`
// while the program runs.
bool settings_arrive(const std::filesystem::path& folder, bool sorted) {
  const auto until = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(folder / "settings.json");
    const std::string saved{std::istreambuf_iterator<char>(in), {}};
    if (Json::accept(saved) && Json::parse(saved).value("sortRecentFirst", !sorted) == sorted) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The way to the data folder is followed once, at start: a run keeps its documents, its
// lock and its run marker in the folder it checked, also when the user's own link is
// pointed elsewhere meanwhile; through a chain of the user's links, the data is there at
// the next start.
TEST_F(TarnwickRunTest, ARunKeepsItsDataInTheFolderItCheckedWhenALinkIsSwapped) {
  const auto first = root_ / "first";
  const auto second = root_ / "second";
  for (const auto& folder : {first, second}) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0700));
  }
  const auto current = root_ / "current";
  std::filesystem::create_directory_symlink(first, current);
  std::filesystem::create_directory_symlink(current, data());
  auto point_current_to = [&](const std::filesystem::path& folder) {
    std::filesystem::create_directory_symlink(folder, root_ / "current.new");
    std::filesystem::rename(root_ / "current.new", current);
  };

  bool sorted = false;
  {
    RunningProgram program(TARNWICK_BINARY);
    const auto lines = program.lines_until("tarnwick: window launcher ", kWait);
    ASSERT_TRUE(setup_is_over());
    point_current_to(second);
    PageClient page(window_url(lines, "main"));
    sorted = change_a_setting(page);
    EXPECT_TRUE(settings_arrive(first, sorted)) << program.stderr_so_far();
    EXPECT_EQ(names_in(second), std::vector<std::string>{});
    const auto kept = names_in(first);
    for (const char* name : {"data.lock", "run-marker.json"}) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), name), kept.end()) << name;
    }
    EXPECT_TRUE(stops_cleanly(program));
  }
  // The exit steps ran in the folder of the run too.
  EXPECT_FALSE(std::filesystem::exists(first / "run-marker.json"));
  EXPECT_EQ(names_in(second), std::vector<std::string>{});

  point_current_to(first);
  RunningProgram again(TARNWICK_BINARY);
  const auto lines = again.lines_until("tarnwick: window launcher ", kWait);
  PageClient page(window_url(lines, "main"));
  auto snapshot = pulled_snapshot(page);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ((*snapshot)["settings"]["sortRecentFirst"], sorted);
  EXPECT_TRUE(stops_cleanly(again));
}

// A run writes through the data folder it opened: renamed away while the run goes on and
// replaced by a folder every account may write (another account's, where root can make
// one), the replacement gets none of the run's documents.
TEST_F(TarnwickRunTest, ADataFolderReplacedWhileTarnwickRunsGetsNoneOfItsDocuments) {
  std::filesystem::create_directories(data());
  std::filesystem::permissions(data(), std::filesystem::perms(0700));
  const auto away = root_ / "away";
  RunningProgram program(TARNWICK_BINARY);
  const auto lines = program.lines_until("tarnwick: window launcher ", kWait);
  ASSERT_TRUE(setup_is_over());
  std::filesystem::rename(data(), away);
  std::filesystem::create_directory(data());
  std::filesystem::permissions(data(), std::filesystem::perms(0777));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(data().c_str(), 65534, 65534), 0);
  }

  PageClient page(window_url(lines, "main"));
  const bool sorted = change_a_setting(page);
  EXPECT_TRUE(settings_arrive(away, sorted)) << program.stderr_so_far();
  EXPECT_EQ(names_in(data()), std::vector<std::string>{});
  EXPECT_TRUE(stops_cleanly(program));
  EXPECT_FALSE(std::filesystem::exists(away / "run-marker.json"));
  EXPECT_EQ(names_in(data()), std::vector<std::string>{});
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
  ASSERT_TRUE(setup_is_over());
  PageClient launcher(window_url(lines, "launcher"));
  auto chosen = launcher.invoke("plugin:launcher|choose",
                                Json::object({{"item", "tarnwick"}, {"row", "capture_and_drop"}}));
  ASSERT_TRUE(chosen && (*chosen)["ok"] == true && (*chosen)["value"] == true)
      << (chosen ? chosen->dump() : "no reply");
  for (int i = 0; i < 3000 && !std::filesystem::exists(started); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(std::filesystem::exists(started)) << "the area tool never started";
  // The run's working folder is in its runtime folder, none in the temporary folder.
  auto working_folders = [](const std::filesystem::path& folder, std::string_view prefix) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().filename().string().starts_with(prefix)) ++count;
    }
    return count;
  };
  const auto runtime = root_ / "run" / "tarnwick";
  EXPECT_EQ(working_folders(runtime, "capture-"), 1);
  EXPECT_EQ(working_folders(temp, "tarnwick-capture-"), 0);
  std::this_thread::sleep_for(1100ms);

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string errors = program.rest_of_stderr();
  const auto line = errors.find("tarnwick: quitting while a capture had been in progress for ");
  ASSERT_NE(line, std::string::npos) << errors;
  const std::string rest = errors.substr(line, errors.find('\n', line) - line);
  EXPECT_TRUE(std::regex_match(rest, std::regex(R"(.* for [1-9][0-9]* s)"))) << rest;
  EXPECT_EQ(working_folders(runtime, "capture-"), 0);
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
