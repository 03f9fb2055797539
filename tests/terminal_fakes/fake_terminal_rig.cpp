/*
 * Runs real tmux panes beneath a copied application process, so that adapters meet genuine ttys
 * and pids. Starting the application brings up a tmux server on a private socket, and the pane
 * methods then go through one helper that runs tmux against that socket and hands back trimmed
 * output. The scenario, the call log and the front record are files beside the fake osascript
 * link, each named by adding a suffix to its path. The application has to be started before the
 * first pane is made.
 */
#include "tests/terminal_fakes/fake_terminal_rig.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "src/exec/run.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

extern char** environ;

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

// Generous: every program must finish on a machine whose every core is busy.
constexpr auto kTmuxTimeout = 20s;

// A file that cannot be opened reads as empty text, which is how calls() and front() come to
// report nothing before the fake has written anything.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

FakeTerminalRig::FakeTerminalRig(std::filesystem::path folder)
    : folder_(std::move(folder)), socket_((folder_ / "tmux.sock").string()) {
  namespace fs = std::filesystem;
  fs::create_directories(folder_ / "bin");
  // Throws when the link already exists, so each rig needs a folder of its own.
  fs::create_symlink(TARNWICK_FAKE_OSASCRIPT, folder_ / "bin" / "osascript");
}

FakeTerminalRig::~FakeTerminalRig() { stop_application(); }

std::string FakeTerminalRig::osascript() const { return (folder_ / "bin" / "osascript").string(); }

std::optional<pid_t> FakeTerminalRig::start_application(const std::string& relative) {
  namespace fs = std::filesystem;
  const fs::path copy = folder_ / relative;
  fs::create_directories(copy.parent_path());
  // A copy and not a link: the system resolves links when it reports a process's executable, and
  // would then show the shared binary's path instead of the one under this folder.
  fs::copy_file(TARNWICK_FAKE_APPLICATION, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all);
  fs::remove(copy.string() + ".pid");

  const std::string program = copy.string();
  // The first word is the program itself, the rest the command it is given. The /dev/null
  // configuration keeps the user's own tmux settings out of the tests.
  std::vector<std::string> words = {program, "tmux", "-D", "-f", "/dev/null", "-S", socket_};
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, which must stay unchanged until the spawn has
  // returned.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  // Kept before the wait, so that a server that never answers still leaves a pid for
  // stop_application() to end.
  application_ = pid;
  // Ready once the server answers on its socket.
  const auto deadline = std::chrono::steady_clock::now() + kTmuxTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto answer = exec::run("tmux", {"-f", "/dev/null", "-S", socket_, "list-sessions"},
                            std::nullopt, kTmuxTimeout);
    // An empty server answers "no sessions" with a failure; one not yet up, "no server".
    if (answer.stderr.find("no server") == std::string::npos &&
        answer.stderr.find("error connecting") == std::string::npos) {
      return pid;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

void FakeTerminalRig::stop_application() {
  if (!application_) return;
  ::kill(*application_, SIGTERM);
  ::waitpid(*application_, nullptr, 0);
  // Forgetting the pid makes a second call, such as the destructor's after an explicit stop,
  // return at once. Without it the signal could reach an unrelated process that was given the same
  // pid.
  application_.reset();
}

std::string FakeTerminalRig::tmux_output(const std::vector<std::string>& command) const {
  std::vector<std::string> args = {"-f", "/dev/null", "-S", socket_};
  args.insert(args.end(), command.begin(), command.end());
  exec::Bounded run = exec::run("tmux", args, std::nullopt, kTmuxTimeout);
  // Trimming drops tmux's final newline, so a pane id can be passed on as a target. The exit
  // status is not looked at: a failed command shows only in what it left on standard output.
  return std::string(support::trim_white_space(support::to_valid_utf8(run.stdout)));
}

std::string FakeTerminalRig::new_pane(const std::vector<std::string>& program,
                                      const std::string& cwd) {
  // Empty output means there is no session yet, so the first pane creates "main" at 120 by 30 and
  // later ones become windows of it.
  const bool first = tmux_output({"list-sessions", "-F", "#{session_name}"}).empty();
  std::vector<std::string> command =
      first ? std::vector<std::string>{"new-session", "-d", "-s", "main", "-x", "120", "-y", "30"}
            : std::vector<std::string>{"new-window", "-d", "-t", "main"};
  command.insert(command.end(), {"-P", "-F", "#{pane_id}", "-c", cwd});
  command.insert(command.end(), program.begin(), program.end());
  return tmux_output(command);
}

std::string FakeTerminalRig::split_pane(const std::string& pane,
                                        const std::vector<std::string>& program,
                                        const std::string& cwd) {
  std::vector<std::string> command = {"split-window", "-d",         "-t", pane, "-P",
                                      "-F",           "#{pane_id}", "-c", cwd};
  command.insert(command.end(), program.begin(), program.end());
  return tmux_output(command);
}

std::string FakeTerminalRig::pane_tty(const std::string& pane) const {
  return tmux_output({"display-message", "-p", "-t", pane, "#{pane_tty}"});
}

std::uint32_t FakeTerminalRig::pane_pid(const std::string& pane) const {
  return static_cast<std::uint32_t>(
      std::stoul(tmux_output({"display-message", "-p", "-t", pane, "#{pane_pid}"})));
}

std::string FakeTerminalRig::capture(const std::string& pane) const {
  return tmux_output({"capture-pane", "-p", "-t", pane});
}

void FakeTerminalRig::write_scenario(support::Json scenario) const {
  scenario["tmux"] = {{"program", "tmux"}, {"socket", socket_}};
  const std::string path = osascript() + ".scenario";
  // The temporary stream closes at the end of this statement, so the rename publishes a complete
  // file. A reader sees the former scenario or the new one, never half of either.
  std::ofstream(path + ".partial", std::ios::binary) << scenario.dump();
  std::filesystem::rename(path + ".partial", path);
}

std::vector<support::Json> FakeTerminalRig::calls() const {
  std::vector<support::Json> calls;
  std::istringstream lines(read_text(osascript() + ".log"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) calls.push_back(support::Json::parse(line));
  }
  return calls;
}

std::optional<std::string> FakeTerminalRig::front() const {
  std::string front = read_text(osascript() + ".front");
  if (front.empty()) return std::nullopt;
  return front;
}

support::Json exported_program(const std::string& action, std::string_view text) {
  return support::Json{{"action", action}, {"text", std::string(text)}};
}

}  // namespace tarnwick::testing
