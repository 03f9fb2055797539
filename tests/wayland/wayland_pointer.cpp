/*
 * Drives the helper program over two pipes, one line out and one line back. The constructor spawns
 * it and waits for its ready line; act() then writes a command and waits for ok before the next
 * can follow. A failed pipe, spawn or first answer leaves ready_ false, and act() then returns
 * false without writing.
 */
#include "tests/wayland/wayland_pointer.hpp"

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

// Each act is one round trip to the compositor; on a busy machine it can take a while.
constexpr auto kActDeadline = std::chrono::seconds(30);

}  // namespace

WaylandPointer::WaylandPointer(int width, int height) {
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps the other pipe ends out of the helper: with its own copy of in_'s end it
  // would never see its input end.
  if (::pipe2(to_child, O_CLOEXEC) != 0) return;
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return;
  }
  std::vector<std::string> args = {TARNWICK_VIRTUAL_POINTER, std::to_string(width),
                                   std::to_string(height)};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  if (spawned != 0) {
    pid_ = -1;
    return;
  }
  ready_ = next_line() == "ready";
}

WaylandPointer::~WaylandPointer() {
  if (in_ >= 0) ::close(in_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

bool WaylandPointer::act(const std::string& line) {
  if (!ready_) return false;
  const std::string text = line + "\n";
  if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
  return next_line() == "ok";
}

std::string WaylandPointer::next_line() {
  // One deadline covers the whole line, so output arriving in pieces does not extend it.
  const auto until = std::chrono::steady_clock::now() + kActDeadline;
  while (pending_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd readable{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return "";
    char buffer[256];
    const ssize_t count = ::read(out_, buffer, sizeof buffer);
    // Zero is the end of the helper's output, which shows because the constructor closed its own
    // copy of the write end.
    if (count <= 0) return "";
    pending_.append(buffer, static_cast<std::size_t>(count));
  }
  const auto end = pending_.find('\n');
  std::string line = pending_.substr(0, end);
  // Text after the newline stays in pending_ for the next call.
  pending_.erase(0, end + 1);
  return line;
}

}  // namespace tarnwick::testing
