// The built program as an ordinary account of a Debian or Ubuntu machine runs it: a group
// of its own, umask 002, and a fresh HOME whose ~/.local and ~/.local/share a shell's
// `mkdir -p` made at 0775. What it keeps (a setting, an agent designation, a Drop in
// Recent Drops) is there after a restart; once another account may write a folder on the
// way (a member of its group, of a second group entry of its group's number, or through
// an access-control list), the data folder is refused, the refusal names who and what to
// change, and a settings change is answered as not kept. Making accounts needs root:
// elsewhere the test skips itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/exec/run.hpp"
#include "support/json.hpp"
#include "support/one_pixel_png.hpp"
#include "support/text.hpp"
#include "tests/tarnwick_run/capture_desk.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/tarnwick_run/program_pages.hpp"
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Json;

// useradd and its kin are in the sbin folders, which a root shell reached with `su` may
// not have on its PATH.
std::string account_tool(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/"}) {
    if (fs::exists(folder + name)) return folder + name;
  }
  return name;
}

// A field of the account's passwd line (2: uid, 3: gid, 4: comment), empty when there is
// none.
std::string passwd_field(const std::string& account, int field) {
  const exec::Bounded entry = exec::run("getent", {"passwd", account}, std::nullopt, 10s);
  std::vector<std::string> fields;
  std::string rest(support::trim_white_space(entry.stdout));
  for (std::size_t at; (at = rest.find(':')) != std::string::npos; rest.erase(0, at + 1)) {
    fields.push_back(rest.substr(0, at));
  }
  fields.push_back(rest);
  return entry.succeeded() && static_cast<int>(fields.size()) > field ? fields[field] : "";
}

constexpr std::string_view kMarker = "Tarnwick test account, removed after the test";

// Whether a process of this pid namespace runs as the user number `uid`.
bool runs_as(const std::string& uid) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    struct stat info {};
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (::stat(entry.path().c_str(), &info) == 0 && std::to_string(info.st_uid) == uid) {
      return true;
    }
  }
  return false;
}

// An account of its own group (useradd --user-group) made for one test, without a home
// folder, and removed with that group when the test ends.
class TestAccount {
 public:
  TestAccount(std::string name, std::vector<std::string> more) : name_(std::move(name)) {
    // One a killed run of a test of the same process number left.
    if (passwd_field(name_, 4) == kMarker) {
      exec::run(account_tool("userdel"), {"--force", name_}, std::nullopt, 30s);
    }
    std::vector<std::string> args = {"--user-group", "--no-create-home", "--shell",
                                     "/bin/sh",      "--comment",        std::string(kMarker)};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(name_);
    const exec::Bounded added = exec::run(account_tool("useradd"), args, std::nullopt, 30s);
    made_ = added.succeeded();
    EXPECT_TRUE(made_) << added.stderr;
  }
  // userdel refuses an account while a process of its number runs, such as a tmux server
  // told to end a moment ago: its processes are given time to go, and a process of that
  // number in another container does not keep the account.
  ~TestAccount() {
    if (!made_) return;
    const std::string uid = this->uid();
    eventually([&] { return uid.empty() || !runs_as(uid); }, 10s);
    if (!exec::run(account_tool("userdel"), {name_}, std::nullopt, 30s).succeeded()) {
      exec::run(account_tool("userdel"), {"--force", name_}, std::nullopt, 30s);
    }
  }
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  std::string uid() const { return passwd_field(name_, 2); }
  std::string gid() const { return passwd_field(name_, 3); }

 private:
  std::string name_;
  bool made_ = false;
};

class OwnGroupTest : public TarnwickRunTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TarnwickRunTest::SetUp());
    if (::geteuid() != 0) GTEST_SKIP() << "making an ordinary account needs root";
    user_.emplace("twdf" + std::to_string(::getpid()), std::vector<std::string>{});
    ASSERT_TRUE(user_->made());
    uid_ = user_->uid();
    gid_ = user_->gid();
    ASSERT_FALSE(uid_.empty());
    // The account runs the program, notify-send and the area tool from copies beside
    // each other: the build tree may lie in a folder closed to other accounts.
    fs::permissions(root_, fs::perms(0711));
    fs::permissions(root_ / "bin", fs::perms(0755));
    fs::permissions(root_ / "bin" / "notify-send", fs::perms(0755));
    fs::copy_file(TARNWICK_BINARY, root_ / "bin" / "tarnwick");
    fs::permissions(root_ / "bin" / "tarnwick", fs::perms(0755));
    std::ofstream(root_ / "notices").flush();
    fs::permissions(root_ / "notices", fs::perms(0666));
    // An X11 desktop without a server: the area tool is a fake maim that saves a PNG.
    std::ofstream(root_ / "area.png", std::ios::binary) << support::one_pixel_png();
    fs::permissions(root_ / "area.png", fs::perms(0644));
    std::ofstream(root_ / "bin" / "maim") << "#!/bin/sh\nfor last; do :; done\ncp '"
                                          << (root_ / "area.png").string() << "' \"$last\"\n";
    fs::permissions(root_ / "bin" / "maim", fs::perms(0755));
    // A fresh HOME and the account's own runtime and tmux folders.
    for (const char* name : {"home", "user-run", "user-tmux"}) {
      fs::create_directory(root_ / name);
      ASSERT_EQ(::chown((root_ / name).c_str(), std::stoul(uid_), std::stoul(gid_)), 0);
    }
    fs::permissions(root_ / "home", fs::perms(0755));
    fs::permissions(root_ / "user-run", fs::perms(0700));
    // The account's tmux server with one pane, which the program lists, attached from a
    // pane of an outer server the scan does not look at, as a user's terminal is.
    ASSERT_TRUE(as_user({"tmux", "-f", "/dev/null", "new-session", "-d", "-s", "main", "-x", "100",
                         "-y", "30", "cat"})
                    .succeeded());
    ASSERT_TRUE(as_user({"tmux", "-f",   "/dev/null", "-S", outer_socket(), "new-session",
                         "-d",   "-x",   "100",       "-y", "30",           "env",
                         "-u",   "TMUX", "tmux",      "-f", "/dev/null",    "attach-session",
                         "-t",   "main"})
                    .succeeded());
    ASSERT_TRUE(eventually([&] { return !as_user({"tmux", "list-clients"}).stdout.empty(); }));
  }
  void TearDown() override {
    if (user_) {
      as_user({"tmux", "-S", outer_socket(), "kill-server"});
      as_user({"tmux", "kill-server"});
      user_.reset();
    }
    TarnwickRunTest::TearDown();
  }

  // The command that runs `command` as the account in its own desk's environment, under
  // umask 002 and after `mkdir -p ~/.local/share`, as a login shell of such an account
  // leaves them.
  std::vector<std::string> user_command(const std::vector<std::string>& command) const {
    std::vector<std::string> full = {"setpriv",
                                     "--reuid=" + uid_,
                                     "--regid=" + gid_,
                                     "--init-groups",
                                     "env",
                                     "-i",
                                     "HOME=" + (root_ / "home").string(),
                                     "USER=" + user_->name(),
                                     "PATH=" + (root_ / "bin").string() + ":/usr/bin:/bin",
                                     "XDG_RUNTIME_DIR=" + (root_ / "user-run").string(),
                                     "TMUX_TMPDIR=" + (root_ / "user-tmux").string(),
                                     "TARNWICK_TMUX_SOCKET_ROOT=" + (root_ / "user-tmux").string(),
                                     "CMUX_SOCKET_PATH=" + (root_ / "no-cmux.sock").string(),
                                     "DISPLAY=:97",
                                     "/bin/sh",
                                     "-c",
                                     "umask 002 && mkdir -p \"$HOME/.local/share\" && exec \"$@\"",
                                     "sh"};
    full.insert(full.end(), command.begin(), command.end());
    return full;
  }
  exec::Bounded as_user(const std::vector<std::string>& command) const {
    const std::vector<std::string> full = user_command(command);
    return exec::run(full.front(), std::vector<std::string>(full.begin() + 1, full.end()),
                     std::nullopt, 30s);
  }

  std::string outer_socket() const { return (root_ / "user-tmux" / "outer").string(); }
  fs::path data_folder() const { return root_ / "home" / ".local" / "share" / "tarnwick"; }

  std::optional<TestAccount> user_;
  std::string uid_;
  std::string gid_;
};

// The row of the account's one pane, once the list shows it.
Json pane_row(ProgramPages& run) {
  auto listed = page_snapshot_when(*run.main, [](const Json& s) { return !s["sessions"].empty(); });
  EXPECT_TRUE(listed) << "the pane was never listed: " << run.program.stderr_so_far();
  return listed ? (*listed)["sessions"][0] : Json();
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(OwnGroupTest, WhatAnAccountOfItsOwnGroupKeepsSurvivesARestart) {
  const std::vector<std::string> program = user_command({(root_ / "bin" / "tarnwick").string()});
  bool sorted_recent_first = false;
  std::string drop_id;
  {
    ProgramPages run(program);
    ASSERT_TRUE(run.main) << run.program.stderr_so_far();
    EXPECT_EQ(run.program.stderr_so_far().find("could not open the storage directory"),
              std::string::npos)
        << run.program.stderr_so_far();
    // The folders on the way are as the account's shell made them.
    EXPECT_EQ(mode_of(root_ / "home" / ".local"), 0775u);
    EXPECT_EQ(mode_of(root_ / "home" / ".local" / "share"), 0775u);

    Json settings = page_snapshot(*run.main)["settings"];
    sorted_recent_first = !settings["sortRecentFirst"].get<bool>();
    settings["sortRecentFirst"] = sorted_recent_first;
    EXPECT_EQ(run.call(*run.main, "update_settings",
                       Json{{"settings", settings}, {"changedKeys", {"sortRecentFirst"}}}),
              Json());
    const Json row = pane_row(run);
    ASSERT_FALSE(row.is_null());
    drop_id = run.deliver(row["key"]);
    ASSERT_FALSE(drop_id.empty());
    run.call(*run.main, "set_session_agent", Json{{"key", row["key"]}, {"agent", "codex"}});
    // Written while the program runs.
    EXPECT_TRUE(eventually([&] {
      return fs::exists(data_folder() / "settings.json") &&
             fs::exists(data_folder() / "aliases.json") &&
             fs::exists(data_folder() / "history.json");
    })) << run.program.stderr_so_far();
    EXPECT_TRUE(stops_cleanly(run.program));
  }

  ProgramPages again(program);
  ASSERT_TRUE(again.main) << again.program.stderr_so_far();
  EXPECT_EQ(page_snapshot(*again.main)["settings"]["sortRecentFirst"], sorted_recent_first);
  const Json row = pane_row(again);
  EXPECT_EQ(row["agent"], "codex") << row.dump();
  EXPECT_EQ(row["agentSource"], "manual") << row.dump();
  const Json recent = again.call(*again.main, "get_recent_drops", Json::object());
  ASSERT_EQ(recent.size(), 1u) << recent.dump().substr(0, 400);
  EXPECT_EQ(recent[0]["dropId"], drop_id);
  EXPECT_TRUE(stops_cleanly(again.program));
}

// A second entry of the group database with the account's group number (groupadd -o),
// listing other accounts, removed when the test ends (groupdel --force: the number is the
// account's primary group's).
class SharedGroupNumber {
 public:
  SharedGroupNumber(std::string name, const std::string& gid, const std::string& members)
      : name_(std::move(name)) {
    // One a killed run of a test of the same process number left: the name is this test's.
    exec::run(account_tool("groupdel"), {"--force", name_}, std::nullopt, 30s);
    const exec::Bounded added = exec::run(
        account_tool("groupadd"), {"-o", "-g", gid, "-U", members, name_}, std::nullopt, 30s);
    EXPECT_TRUE(added.succeeded()) << added.stderr;
  }
  ~SharedGroupNumber() {
    const exec::Bounded removed =
        exec::run(account_tool("groupdel"), {"--force", name_}, std::nullopt, 30s);
    EXPECT_TRUE(removed.succeeded()) << removed.stderr;
  }
  SharedGroupNumber(const SharedGroupNumber&) = delete;
  SharedGroupNumber& operator=(const SharedGroupNumber&) = delete;

 private:
  std::string name_;
};

// Another account that could change the folders on the way, whichever way it reaches
// them: the data folder is refused, saying who and what to change, and a change is
// answered as not kept, with why.
TEST_F(OwnGroupTest, AnotherAccountThatMayWriteOnTheWayHasTheDataFolderRefused) {
  const std::string local = (root_ / "home" / ".local").string();
  const std::string on_the_way =
      "The folder " + local + " on the way to " + data_folder().string() + " may be written by ";
  struct Case {
    const char* why;
    std::string refusal;
    std::function<void(const TestAccount& other)> arrange;
  };
  const std::string other_name = "twdg" + std::to_string(::getpid());
  const std::string crew = "twdc" + std::to_string(::getpid());
  std::optional<SharedGroupNumber> shared;
  const Case cases[] = {
      // The account is a member of the user's group.
      {"a second account in the user's group",
       on_the_way + "the other accounts of its group " + user_->name() + ".",
       [&](const TestAccount& other) {
         EXPECT_TRUE(exec::run(account_tool("usermod"), {"-a", "-G", user_->name(), other.name()},
                               std::nullopt, 30s)
                         .succeeded());
       }},
      // A second group entry of the user's group number lists the account.
      {"a second group entry of the user's group number",
       on_the_way + "the other accounts of its group " + user_->name() + " (number " + gid_ +
           ", also named " + crew + ").",
       [&](const TestAccount& other) { shared.emplace(crew, gid_, other.name()); }},
      // ~/.local at 0775 for all ls shows, its access-control list naming the account.
      {"an access-control entry for the account on ~/.local",
       on_the_way + "the account " + other_name +
           " through an entry of its access-control list. Remove that entry (setfacl -x u:",
       [&](const TestAccount& other) {
         ASSERT_TRUE(as_user({"true"}).succeeded());  // makes ~/.local/share
         const exec::Bounded set =
             exec::run("setfacl", {"-m", "u:" + other.name() + ":rwx", local}, std::nullopt, 30s);
         ASSERT_TRUE(set.succeeded()) << set.stderr;
         EXPECT_EQ(mode_of(local), 0775u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    {
      TestAccount other(other_name, {});
      ASSERT_TRUE(other.made());
      ASSERT_NO_FATAL_FAILURE(c.arrange(other));
      ProgramPages run(user_command({(root_ / "bin" / "tarnwick").string()}));
      ASSERT_TRUE(run.main) << run.program.stderr_so_far();
      EXPECT_TRUE(run.program.stderr_shows(c.refusal)) << run.program.stderr_so_far();

      Json settings = page_snapshot(*run.main)["settings"];
      settings["sortRecentFirst"] = !settings["sortRecentFirst"].get<bool>();
      const auto reply =
          run.main->invoke("update_settings",
                           Json{{"settings", settings}, {"changedKeys", {"sortRecentFirst"}}}, 30s);
      ASSERT_TRUE(reply);
      ASSERT_EQ((*reply)["ok"], false) << reply->dump();
      const Json error = (*reply)["error"];
      EXPECT_EQ(error["category"], "storage") << error.dump();
      EXPECT_EQ(error["message"],
                "Your change is not kept: Tarnwick does not use its data folder, so it saves "
                "nothing this session.");
      EXPECT_TRUE(error["userAction"].get<std::string>().starts_with(c.refusal)) << error.dump();
      EXPECT_TRUE(stops_cleanly(run.program));
      EXPECT_FALSE(fs::exists(data_folder() / "settings.json"));
      shared.reset();
    }
    // What the case changed on ~/.local goes with it.
    exec::run("setfacl", {"-b", local}, std::nullopt, 30s);
  }
}

}  // namespace
}  // namespace tarnwick::testing
