#pragma once
// Test helper: the built program running as a child with its standard output and error
// read through pipes, in this process's environment (tests point the XDG folders at
// fresh ones first, so that no running Tarnwick takes the launch). Killed and reaped
// when destroyed. Owned by one thread.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

class RunningProgram {
 public:
  explicit RunningProgram(const std::string& path);
  // `command` is the program and its arguments; a name without a slash is looked up on
  // PATH (env, setpriv: they end in the program they start, which keeps the process id).
  explicit RunningProgram(const std::vector<std::string>& command);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Standard output's lines until one starts with `prefix`, or the deadline (which fails
  // the test).
  std::vector<std::string> lines_until(std::string_view prefix,
                                       std::chrono::seconds deadline = std::chrono::seconds(30));
  // Standard error so far, read until `text` appears in it or the deadline passes; true
  // when it appeared.
  bool stderr_shows(std::string_view text,
                    std::chrono::seconds deadline = std::chrono::seconds(30));
  const std::string& stderr_so_far() const { return err_text_; }
  // Reads standard error for `wait`, then answers how many times `text` is in it so far.
  std::size_t stderr_count(std::string_view text, std::chrono::milliseconds wait);
  // Reads standard output for `wait`, keeping its lines for lines_until, then answers how
  // many times `text` is in what is kept. A test that makes the program print much reads
  // it as it comes, so that a full pipe does not hold the program up.
  std::size_t stdout_count(std::string_view text, std::chrono::milliseconds wait);

  pid_t pid() const { return pid_; }
  // Signals the program and waits for it; its wait status.
  int stop_with(int signal);
  // Standard error to its end (after stop_with).
  std::string rest_of_stderr();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
};

}  // namespace tarnwick::testing
