/*
 * Starts a child with its standard output and error redirected into two pipes, which are read only
 * while a caller waits, counts or drains. What is read gathers in one text buffer per stream,
 * shared by the methods for that stream, so text one call reads is still there for the next. Only
 * lines_until takes text out again. Draining standard error blocks until end of file, so the child
 * has to be stopped first.
 */
#include "tests/window_shell/running_program.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnwick::testing {

RunningProgram::RunningProgram(const std::string& path)
    : RunningProgram(std::vector<std::string>{path}) {}

RunningProgram::RunningProgram(const std::vector<std::string>& command) {
  int out[2];
  int err[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies duplicated onto 1 and
  // 2 don't carry the flag and survive the exec.
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  for (const auto& item : command) argv.push_back(const_cast<char*>(item.c_str()));
  argv.push_back(nullptr);
  EXPECT_EQ(::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

RunningProgram::~RunningProgram() {
  // After stop_with this is -1, and kill with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(out_);
  ::close(err_);
}

std::vector<std::string> RunningProgram::lines_until(std::string_view prefix,
                                                     std::chrono::seconds deadline) {
  std::vector<std::string> lines;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    auto newline = out_text_.find('\n');
    // Buffered lines go first, before any read. With "a\nb\nc" buffered and prefix "b", the result
    // is a and b, and "c" stays for the next call.
    if (newline != std::string::npos) {
      lines.push_back(out_text_.substr(0, newline));
      out_text_.erase(0, newline + 1);
      if (lines.back().starts_with(prefix)) return lines;
      continue;
    }
    pollfd ready{out_, POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop check the deadline while the child is silent.
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(out_, buffer, sizeof buffer);
    if (count <= 0) break;
    out_text_.append(buffer, static_cast<std::size_t>(count));
  }
  ADD_FAILURE() << "no line starting with " << prefix;
  return lines;
}

bool RunningProgram::stderr_shows(std::string_view text, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  // The search covers everything kept so far, so text that an earlier call read matches at once.
  while (err_text_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    pollfd ready{err_, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(err_, buffer, sizeof buffer);
    if (count <= 0) return false;
    err_text_.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

namespace {

// Appends what the pipe gives for `wait` to `into`; how many times `text` is in it then.
std::size_t read_and_count(int fd, std::string& into, std::string_view text,
                           std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (auto now = std::chrono::steady_clock::now(); now < until;
       now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    pollfd ready{fd, POLLIN, 0};
    // The cast rounds down: with 0.4 ms left it gives 0, and without the added 1 the loop would
    // spin.
    if (::poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    into.append(buffer, static_cast<std::size_t>(count));
  }
  std::size_t found = 0;
  // Matches don't overlap: "aa" is found twice in "aaaa".
  for (auto at = into.find(text); at != std::string::npos; at = into.find(text, at + text.size())) {
    ++found;
  }
  return found;
}

}  // namespace

std::size_t RunningProgram::stderr_count(std::string_view text, std::chrono::milliseconds wait) {
  return read_and_count(err_, err_text_, text, wait);
}

// Lines that lines_until already returned are no longer counted.
std::size_t RunningProgram::stdout_count(std::string_view text, std::chrono::milliseconds wait) {
  return read_and_count(out_, out_text_, text, wait);
}

int RunningProgram::stop_with(int signal) {
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

std::string RunningProgram::rest_of_stderr() {
  char buffer[4096];
  for (ssize_t count; (count = ::read(err_, buffer, sizeof buffer)) > 0;) {
    err_text_.append(buffer, static_cast<std::size_t>(count));
  }
  return err_text_;
}

}  // namespace tarnwick::testing
