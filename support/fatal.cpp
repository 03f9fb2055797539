/*
 * Builds each diagnostic line whole in memory and hands it to one write. The two functions that
 * end the process share the same last step, the line first and then the hook.
 */
#include "support/fatal.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "support/write_all.hpp"

namespace tarnwick::support {
namespace {

std::string one_line(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix);
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  return line;
}

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void()>& hook_slot() {
  static std::function<void()> hook;
  return hook;
}

// The line, then the hook's moment to pass it on.
void write_last_line(std::string_view message) {
  diag(message);
  // The hook is copied out and called with the lock released, so a hook that calls
  // `set_before_fatal_abort` itself does not deadlock.
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) hook();
}

}  // namespace

void diag(std::string_view text, std::string_view prefix) {
  write_all(STDERR_FILENO, one_line(prefix, text));
}

void set_before_fatal_abort(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(hook);
}

void fatal(std::string_view message) {
  write_last_line(message);
  std::abort();
}

void exit_with_message(int code, std::string_view message) {
  write_last_line(message);
  // `_exit` skips the flush that `exit` would do, so buffered standard output is written out here.
  std::fflush(stdout);
  ::_exit(code);
}

}  // namespace tarnwick::support
