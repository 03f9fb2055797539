/*
 * Runs sway in a folder of its own and reports where clients can connect. The constructor calls
 * start(), which makes the folder, writes the config, spawns sway and polls until its output
 * answers. Success sets display_, which is what ready() tests; a failed step sets failure_ and
 * returns, and the constructor then calls stop() to undo whatever was done. The destructor calls
 * stop() as well, so stop() copes with a start that broke off at any of these steps.
 */
#include "tests/wayland/private_wayland_compositor.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "src/exec/run.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

// The account sway runs as when the tests run as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Starting takes longer on a busy machine.
constexpr auto kStartDeadline = 60s;

}  // namespace

PrivateWaylandCompositor::PrivateWaylandCompositor() {
  start();
  if (!ready()) stop();
}

PrivateWaylandCompositor::~PrivateWaylandCompositor() { stop(); }

void PrivateWaylandCompositor::start() {
  // sway run as nobody gets its folder where every account reaches.
  const bool as_root = ::geteuid() == 0;
  const std::filesystem::path parent = as_root ? support::temp_directory_other_accounts_reach()
                                               : std::filesystem::temp_directory_path();
  std::string pattern = (parent / "tw-sway-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure_ = "no folder for the compositor";
    return;
  }
  // Set only once mkdtemp() has made the folder, since stop() removes whatever folder_ names.
  folder_ = pattern;
  const auto config = folder_ / "config";
  std::ofstream(config) << "output HEADLESS-1 resolution 1280x800 position 0 0\n"
                        << "xwayland disable\n";
  // mkdtemp() opens the folder to its owner alone, so nobody could not enter it without this.
  if (as_root && (::chown(folder_.c_str(), kNobody, kNoGroup) != 0 ||
                  ::chown(config.c_str(), kNobody, kNoGroup) != 0)) {
    failure_ = "the compositor's folder could not be given to nobody";
    return;
  }
  std::vector<std::string> args;
  if (as_root) {
    // setpriv replaces itself with sway, so pid_ is sway's own and stop() signals the right
    // process.
    args = {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNoGroup),
            "--clear-groups"};
  }
  args.insert(args.end(), {"sway", "-c", config.string()});
  std::vector<std::string> environment = {
      "PATH=/usr/bin:/bin", "HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + folder_.string(),
      // No screens and no input devices: one virtual output, input from test clients.
      "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"};
  // These pointers lead into args and environment, which must not change until the spawn.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its log would bury the test's own lines.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    failure_ = std::string("could not start ") + argv[0];
    return;
  }
  // Up once its control socket answers with the output.
  const auto until = std::chrono::steady_clock::now() + kStartDeadline;
  while (std::chrono::steady_clock::now() < until) {
    // waitpid() has reaped the child here, so pid_ is cleared to keep stop() from signalling a
    // number that may be in use again.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "sway ended while starting";
      return;
    }
    std::string socket;
    std::string control;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("wayland-") && !name.ends_with(".lock")) socket = entry.path().string();
      if (name.starts_with("sway-ipc.")) control = entry.path().string();
    }
    // Both names appearing is not enough: the output must be listed too, or a client could connect
    // before there is a screen.
    if (!socket.empty() && !control.empty() &&
        exec::run("swaymsg", {"-s", control, "-t", "get_outputs"}, std::nullopt, 10s)
                .stdout.find("HEADLESS-1") != std::string::npos) {
      display_ = socket;
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  failure_ = "sway did not come up";
}

void PrivateWaylandCompositor::stop() {
  display_.clear();
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (!folder_.empty()) {
    // With the error code the removal does not throw on a file-system error, as the destructor
    // runs this.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

}  // namespace tarnwick::testing
