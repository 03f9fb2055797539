// Open at login through the autostart entry, in a temporary configuration folder.

#include "src/shell/login_item.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/read_regular_file.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::shell {
namespace {

// Points XDG_CONFIG_HOME (and HOME) at a temporary folder for one test.
class ConfigHome {
 public:
  // Saves both variables before overwriting them. Build this before calling
  // AutostartEntry::for_process(), which takes its folder from the environment.
  ConfigHome() {
    save("XDG_CONFIG_HOME", xdg_);
    save("HOME", home_);
    ::setenv("XDG_CONFIG_HOME", (folder_.path() / "config").c_str(), 1);
    ::setenv("HOME", (folder_.path() / "home").c_str(), 1);
  }
  // The environment is put back before the members are destroyed, so the variables no longer name
  // the temporary folder when it goes.
  ~ConfigHome() {
    restore("XDG_CONFIG_HOME", xdg_);
    restore("HOME", home_);
  }

  // Only names the path; nothing here creates it, so a test starts without an autostart folder.
  std::filesystem::path autostart() const { return folder_.path() / "config" / "autostart"; }
  const support::TestFolder& folder() const { return folder_; }

 private:
  static void save(const char* name, std::optional<std::string>& into) {
    // A variable that is not set leaves the optional empty, which restore turns back into an unset
    // variable and not an empty one.
    if (const char* value = std::getenv(name)) into = value;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  support::TestFolder folder_;
  std::optional<std::string> xdg_;
  std::optional<std::string> home_;
};

std::string read_entry(const std::filesystem::path& path) {
  // An unreadable file becomes a marker text, so a comparison fails showing why instead of
  // throwing.
  return support::read_regular_file(path, 1 << 16).value_or("<unreadable>");
}

// Walks the whole cycle: no entry, enabled, enabled again, disabled, disabled again. Each change
// must answer the status that a fresh read would give.
TEST(LoginItem, EnableWritesTheEntryForThisExecutableAndDisableRemovesIt) {
  ConfigHome home;
  const auto service = AutostartEntry::for_process();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->file(), home.autostart() / "tarnwick.desktop");
  // The service exists but has no file yet, which is NotRegistered; NotFound is kept for having no
  // service.
  EXPECT_EQ(login_item::read_status(service), LoginItemStatus::NotRegistered);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(login_item::change(service, true), LoginItemStatus::Enabled);
  EXPECT_EQ(login_item::read_status(service), LoginItemStatus::Enabled);
  // The link names the test binary itself, which is the program for_process() registers when it is
  // given no link.
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(read_entry(service->file()),
            "[Desktop Entry]\nType=Application\nName=Tarnwick\n"
            "Comment=Starts Tarnwick when you log in\nExec=" +
                exec_value(executable) + "\nTerminal=false\n");
  // Enabling again replaces the entry and is no failure.
  EXPECT_EQ(login_item::change(service, true), LoginItemStatus::Enabled);

  EXPECT_EQ(login_item::change(service, false), LoginItemStatus::NotRegistered);
  EXPECT_FALSE(std::filesystem::exists(service->file()));
  // Never registered: the removal fails, but the status is what was asked.
  EXPECT_EQ(login_item::change(service, false), LoginItemStatus::NotRegistered);
  // The capture covers all changes above, including the last removal that failed: its status
  // already matched, so it returned before the log line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Hidden=true in a desktop entry means that it is to be treated as deleted, so the file exists and
// yet counts as not registered. The blanks around the equals sign must not keep it from being
// recognised.
TEST(LoginItem, AnEntryTheUserHidReadsNotRegisteredUntilEnabledAgain) {
  ConfigHome home;
  const auto service = AutostartEntry::for_process();
  ASSERT_TRUE(service);
  home.folder().write("config/autostart/tarnwick.desktop",
                      "[Desktop Entry]\nType=Application\nExec=tarnwick\nHidden = true\n");
  EXPECT_EQ(login_item::read_status(service), LoginItemStatus::NotRegistered);
  EXPECT_EQ(login_item::change(service, true), LoginItemStatus::Enabled);
  // Enabling replaces the whole file, so the user's Hidden line goes with the old text.
  EXPECT_EQ(read_entry(service->file()).find("Hidden"), std::string::npos);
  // Hidden in another group says nothing about the entry.
  home.folder().write("config/autostart/tarnwick.desktop",
                      "[Desktop Entry]\nExec=tarnwick\n[Desktop Action x]\nHidden=true\n");
  // Exec is a bare name here, which is not checked against the disk, so the group of the Hidden
  // line alone decides the result.
  EXPECT_EQ(login_item::read_status(service), LoginItemStatus::Enabled);
}

TEST(LoginItem, AWriteThatFailsIsLoggedWithItsErrorNumberAndRefused) {
  ConfigHome home;
  // A regular file stands at the path of the folder, so nothing can be created below it and the
  // write fails with ENOTDIR on any account, even one that ignores permissions.
  home.folder().write("config/autostart", "a file where the folder belongs");
  const auto service = AutostartEntry::for_process();
  ASSERT_TRUE(service);
  ::testing::internal::CaptureStderr();
  auto changed = login_item::change(service, true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), login_item::change_refused());
  // Pins the JSON as the page receives it, with its key names and the lower-case category.
  EXPECT_EQ(
      changed.error().to_json().dump(),
      R"({"category":"routing","message":"Tarnwick could not change its login item.",)"
      R"("userAction":"Try again, or add Tarnwick under System Settings › General › Login Items."})");
  EXPECT_EQ(log, "tarnwick: login item change failed (enabled = true, code " +
                     std::to_string(ENOTDIR) + ")\n");
}

// With no service, change refuses before it calls anything, so there is no error number and
// nothing to log.
TEST(LoginItem, WithoutTheServiceTheStatusIsNotFoundAndAChangeIsRefusedSilently) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(login_item::read_status(std::nullopt), LoginItemStatus::NotFound);
  auto changed = login_item::change(std::nullopt, true);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), login_item::change_refused());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(to_json(LoginItemStatus::RequiresApproval).dump(), R"("requiresApproval")");
}

// The XDG rules say that a relative path in the variable is to be ignored, so the folder falls
// back to .config under HOME.
TEST(LoginItem, TheFolderFollowsXdgConfigHomeOnlyWhenItIsAbsolute) {
  ConfigHome home;
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  auto service = AutostartEntry::for_process();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->folder(), home.folder().path() / "home" / ".config" / "autostart");
  ::unsetenv("HOME");
  // XDG_CONFIG_HOME is still relative and HOME is now gone, so no folder can be named and there is
  // no service.
  EXPECT_FALSE(AutostartEntry::for_process());
}

// A child running a copy of sleep from a test folder; killed and reaped at the end.
class ProgramCopy {
 public:
  // The copy keeps the permissions of the original and so can be executed. The child sleeps 60
  // seconds, so it ends by itself should the destructor not run.
  explicit ProgramCopy(const std::filesystem::path& program) : program_(program) {
    std::filesystem::copy_file("/bin/sleep", program_);
    char* argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>("60"), nullptr};
    // posix_spawn returns its error instead of setting errno, and the pid is unspecified after a
    // failure, hence the reset to 0.
    if (::posix_spawn(&pid_, program_.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~ProgramCopy() {
    // Needed before the kill: a pid of 0 would signal the test's own process group. After the
    // kill, waitpid collects the child so that no zombie is left.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }
  // The kernel's link to the file the child runs; it follows that file, not whatever now has its
  // name.
  std::filesystem::path link() const { return "/proc/" + std::to_string(pid_) + "/exe"; }

 private:
  std::filesystem::path program_;
  pid_t pid_ = 0;
};

// A rebuild, an upgrade or an installed update replaces the program file under the running
// process: the kernel then names the old file "<path> (deleted)", which no entry can start.
TEST(LoginItem, AReplacedProgramIsRegisteredAtItsPlaceAndARemovedOneIsRefused) {
  ConfigHome home;
  const std::filesystem::path program = home.folder().path() / "bin" / "tarnwick";
  std::filesystem::create_directories(program.parent_path());
  ProgramCopy running(program);
  ASSERT_TRUE(running.running());

  // Replaced as installers do: a new file renamed over the old name.
  const std::filesystem::path next = program.string() + ".new";
  // The new file is written beside the old one and then renamed. Writing into the running
  // program's file would be refused or would change that same file, and the link would not read as
  // deleted.
  std::filesystem::copy_file("/bin/sleep", next);
  std::filesystem::rename(next, program);
  // Checks the premise of the test: the child still runs the old file, which has lost its name.
  ASSERT_EQ(std::filesystem::read_symlink(running.link()).native(),
            program.native() + " (deleted)");
  auto service = AutostartEntry::for_process(running.link());
  ASSERT_TRUE(service);
  // The suffix is dropped because a program stands at the original path again, and that path is
  // the one to register.
  EXPECT_EQ(service->executable(), program.native());
  EXPECT_EQ(login_item::change(service, true), LoginItemStatus::Enabled);
  EXPECT_NE(read_entry(service->file()).find("Exec=" + exec_value(program.native()) + "\n"),
            std::string::npos)
      << read_entry(service->file());

  // Removed without a successor: the entry written before starts nothing any more, and a
  // new one cannot be written.
  std::filesystem::remove(program);
  // Built again because the link must be resolved anew now that the path is empty.
  service = AutostartEntry::for_process(running.link());
  ASSERT_TRUE(service);
  EXPECT_FALSE(service->executable());
  // The entry file written above is still there; it reads as not registered because its program is
  // gone.
  EXPECT_EQ(login_item::read_status(service), LoginItemStatus::NotRegistered);
  ::testing::internal::CaptureStderr();
  // Refused before any write is tried, so this is program_replaced and not change_refused, and
  // nothing is logged.
  auto changed = login_item::change(service, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(changed);
  EXPECT_EQ(
      changed.error().to_json().dump(),
      R"({"category":"routing","message":"Tarnwick's program file was replaced or removed since )"
      R"(it started, and no program is at its place to open at login.","userAction":"Quit )"
      R"(Tarnwick, start the installed Tarnwick again, then turn on Open at Login."})");
  // Turning it off needs no program.
  EXPECT_EQ(login_item::change(service, false), LoginItemStatus::NotRegistered);
}

TEST(LoginItem, AnEntryWhoseProgramIsNotThereReadsNotRegistered) {
  ConfigHome home;
  const auto service = AutostartEntry::for_process();
  ASSERT_TRUE(service);
  // An empty file with owner permissions is enough, since it is looked up but not run. The blank
  // in "a b" makes the reader handle a quoted path.
  const std::string there =
      home.folder().write("opt/a b/tarnwick", "", std::filesystem::perms::owner_all);
  struct Case {
    const char* why;
    std::string exec;
    LoginItemStatus status;
  };
  // An absolute path must lead to a program file, and a folder does not count. Where no absolute
  // path can be read from the value, as with a bare name or an unclosed quote, nothing is known
  // against the entry and it stays Enabled.
  const Case cases[] = {
      {"the program is there", exec_value(there), LoginItemStatus::Enabled},
      {"the program is gone", exec_value(there + ".old"), LoginItemStatus::NotRegistered},
      {"the name the kernel gives a replaced program", exec_value(there + " (deleted)"),
       LoginItemStatus::NotRegistered},
      {"a folder in its place", exec_value((home.folder().path() / "opt").native()),
       LoginItemStatus::NotRegistered},
      {"an unquoted path that is gone, with an argument", "/opt/gone/tarnwick --quiet",
       LoginItemStatus::NotRegistered},
      // The desktop looks a bare name up on its own PATH.
      {"a bare name", "tarnwick", LoginItemStatus::Enabled},
      {"an unclosed quote says nothing", "\"/opt/gone/tarnwick", LoginItemStatus::Enabled},
  };
  for (const Case& c : cases) {
    // Only the file changes between cases while the service object stays the same, so each status
    // must come from a fresh read.
    home.folder().write("config/autostart/tarnwick.desktop",
                        "[Desktop Entry]\nType=Application\nExec=" + c.exec + "\n");
    EXPECT_EQ(login_item::read_status(service), c.status) << c.why << ": " << c.exec;
  }
}

TEST(LoginItem, TheExecValueQuotesThePathForTheDesktopEntryReaders) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // After the string escapes are undone ("\\" to "\"), the value is one double-quoted
  // argument with `"`, `` ` ``, `$` and `\` escaped, and "%%" for a literal "%".
  const Case cases[] = {
      {"/opt/tarnwick/tarnwick", R"("/opt/tarnwick/tarnwick")"},
      {"/home/a b/say \"hi\" 100%/tarnwick", R"("/home/a b/say \\"hi\\" 100%%/tarnwick")"},
      {"/x/`$HOME`\\y", R"("/x/\\`\\$HOME\\`\\\\y")"},
      {"/x/line\nbreak\ttab", R"("/x/line\nbreak\ttab")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exec_value(c.path), c.exec) << c.path;
    // Reading back must undo both layers, so that the path written is the one later looked for on
    // disk.
    EXPECT_EQ(exec_program(exec_value(c.path)), c.path) << "read back";
  }
  // \s is the string escape for a space and is undone first, so the program name ends there and
  // --quiet is an argument.
  EXPECT_EQ(exec_program(R"(/usr/bin/tarnwick\s--quiet %U)"), "/usr/bin/tarnwick");
  EXPECT_EQ(exec_program(""), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::shell
