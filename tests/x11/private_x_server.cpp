/*
 * Starts Xvfb as a child process and learns its display number through a pipe. The constructor
 * blocks until a full line arrives, the pipe ends or the deadline passes. Failure throws nothing:
 * it leaves the display name empty, which is what ready() tests.
 */
#include "tests/x11/private_x_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern char** environ;

namespace tarnwick::testing {
namespace {

// The descriptor on which Xvfb writes the display number it took, once it takes
// connections.
constexpr int kDisplayFd = 3;

// Starting takes longer on a busy machine.
constexpr auto kStartDeadline = std::chrono::seconds(60);

}  // namespace

PrivateXServer::PrivateXServer() {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(kDisplayFd),
                                   "-screen",   "0",          "1280x800x24",
                                   "-nolisten", "tcp",        "-noreset"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 stays open across exec, while both original ends close.
  posix_spawn_file_actions_adddup2(&actions, pipe[1], kDisplayFd);
  const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (spawned != 0) {
    // A failed spawn leaves the pid unspecified, and stop() must not signal it.
    pid_ = -1;
    ::close(pipe[0]);
    return;
  }
  std::string number;
  const auto until = std::chrono::steady_clock::now() + kStartDeadline;
  // The number may come in pieces, so reading goes on to the newline. All rounds share one
  // deadline.
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd readable{pipe[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16];
    const ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
    if (count <= 0) break;
    number.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipe[0]);
  // The shortest valid answer is a digit and a newline. Anything less ends the child.
  if (number.size() < 2 || number.back() != '\n') {
    stop();
    return;
  }
  // "99\n" becomes ":99".
  number.pop_back();
  display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() { stop(); }

void PrivateXServer::stop() {
  display_.clear();
  // kill() with -1 would signal every process it may reach, so the guard matters. It also makes a
  // second call, such as the destructor's, harmless.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

}  // namespace tarnwick::testing
