#include "tests/cmux/fake_cmux.hpp"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "src/exec/run.hpp"
#include "tests/terminal_fakes/ghostty_bundle.hpp"

// POSIX leaves this declaration to the program; posix_spawn below passes it on so the server
// inherits the test's environment.
extern char** environ;

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

// In TMPDIR, which the test launcher gives each run in a folder of its own that the next
// launch removes should the test be killed; in /tmp where TMPDIR's path would leave the
// sockets in the folder (the longest "rig/tmux.sock") too little of their 103 bytes.
std::filesystem::path short_folder() {
  std::error_code error;
  std::string parent = std::filesystem::temp_directory_path(error).string();
  // At the limit the longest socket path is 60 bytes of parent, 11 of "/cmx-XXXXXX" and 14 of
  // "/rig/tmux.sock", 85 in all.
  if (error || parent.size() > 60) parent = "/tmp";
  std::string pattern = parent + "/cmx-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// A file that cannot be opened reads as empty, which requests() and focused() rely on before the
// server has written anything.
std::string whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::int64_t status_change_time(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return std::max<std::int64_t>(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
}

}  // namespace

FakeCmux::FakeCmux(std::string version) : folder_(short_folder()), panes_(folder_ / "rig") {
  namespace fs = std::filesystem;
  fs::create_directories(executable().parent_path());
  fs::copy_file(TARNWICK_FAKE_CMUX_SERVER, executable(), fs::copy_options::overwrite_existing);
  fs::permissions(executable(), fs::perms::owner_all);
  write_file(info_plist(), tarnwick::testing::info_plist(version, "1", ""));
  write_scenario(support::Json::object());
}

FakeCmux::~FakeCmux() {
  // The order matters: the tmux server is reached through a socket inside the folder, so it has to
  // be killed before the folder is removed.
  stop();
  exec::run("tmux", {"-f", "/dev/null", "-S", panes_.tmux_socket(), "kill-server"}, std::nullopt,
            20s);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path FakeCmux::executable() const {
  return folder_ / "cmux.app" / "Contents" / "MacOS" / "cmux";
}

std::filesystem::path FakeCmux::info_plist() const {
  return folder_ / "cmux.app" / "Contents" / "Info.plist";
}

transports::cmux::SocketEnvironment FakeCmux::environment() const {
  return transports::cmux::SocketEnvironment{socket_path(), std::nullopt,
                                             static_cast<std::uint32_t>(::geteuid())};
}

std::optional<pid_t> FakeCmux::start() {
  stop();
  // Process start times are whole seconds from the boot time, which may fall either
  // side of a file written in the same second.
  while (std::time(nullptr) < status_change_time(info_plist()) + 2) {
    std::this_thread::sleep_for(50ms);
  }
  const std::string log = (folder_ / "requests.log").string();
  // A marker left by the previous server would make the wait below return before the new one is
  // ready.
  std::filesystem::remove(log + ".ready");
  std::vector<std::string> words = {executable().string(), socket_path(),
                                    (folder_ / "scenario.json").string(), log};
  // These pointers refer into words, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  server_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(log + ".ready")) return pid;
    std::this_thread::sleep_for(5ms);
  }
  stop();
  return std::nullopt;
}

void FakeCmux::stop() {
  // Makes a second stop harmless. Otherwise the child is also waited for, so it leaves no zombie.
  if (!server_) return;
  ::kill(*server_, SIGTERM);
  ::waitpid(*server_, nullptr, 0);
  server_.reset();
}

std::string FakeCmux::new_pane(const std::vector<std::string>& program, const std::string& cwd) {
  return panes_.new_pane(program, cwd);
}

void FakeCmux::write_scenario(support::Json scenario) const {
  scenario["tmux"] = {{"socket", panes_.tmux_socket()}};
  const auto path = folder_ / "scenario.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // rename swaps it in, and a reading server sees the old scenario or the new one whole.
  std::ofstream(path.string() + ".partial", std::ios::binary) << scenario.dump();
  std::filesystem::rename(path.string() + ".partial", path);
}

std::vector<support::Json> FakeCmux::requests() const {
  std::vector<support::Json> lines;
  std::istringstream text(whole_file(folder_ / "requests.log"));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty()) lines.push_back(support::Json::parse(line));
  }
  return lines;
}

std::optional<std::string> FakeCmux::focused() const {
  std::string surface = whole_file(folder_ / "requests.log.focus");
  if (surface.empty()) return std::nullopt;
  return surface;
}

support::Json terminal_surface(const std::string& id, const std::string& tmux_pane,
                               const std::string& title) {
  return support::Json{{"type", "terminal"}, {"id", id}, {"title", title}, {"pane", tmux_pane}};
}

}  // namespace tarnwick::testing
