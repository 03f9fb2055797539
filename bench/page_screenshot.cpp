/*
 * Runs a program in a throwaway folder, polls the file holding its standard output until a
 * window's address appears, and passes that address to a Node script that writes a PNG. One
 * RunningProgram object owns both the folder and the child process, so every return after its
 * construction stops the child and deletes the folder. `start` must come before `url_of`, which
 * reads the output file and watches the pid that `start` sets. Whatever the caller needs from the
 * folder, image or error text, is copied into a string before the destructor runs.
 */
#include "bench/page_screenshot.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/program_output.hpp"
#include "src/exec/run.hpp"

extern char** environ;

namespace tarnwick::bench {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// This process's environment with the program's folders in place of the user's.
std::vector<std::string> program_environment(const fs::path& root) {
  const std::pair<const char*, fs::path> own[] = {{"XDG_RUNTIME_DIR", root / "run"},
                                                  {"XDG_DATA_HOME", root / "data"},
                                                  {"XDG_CACHE_HOME", root / "cache"},
                                                  {"XDG_CONFIG_HOME", root / "config"},
                                                  {"TMUX_TMPDIR", root / "tmux"}};
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    // TMUX names the server of the surrounding tmux session and would take precedence over
    // TMUX_TMPDIR, so it is dropped and not replaced.
    bool replaced = name == "TMUX";
    for (const auto& [own_name, folder] : own) replaced = replaced || name == own_name;
    // Inherited copies of the replaced names are left out because a lookup normally finds the
    // first match, and the new values are appended last.
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [name, folder] : own) {
    fs::create_directories(folder);
    out.push_back(std::string(name) + "=" + folder.string());
  }
  return out;
}

// The program and its folders, stopped and removed on every way out.
class RunningProgram {
 public:
  explicit RunningProgram(fs::path root) : root_(std::move(root)) {}
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    // -1 means no child. Passing it to kill would signal every process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // A clean exit takes a moment; one that does not come is forced.
      for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(100ms);
      }
      // Still true after 100 waits of 100 ms, about 10 s, if the child has not ended; once it is
      // reaped, the pid normally no longer exists and kill fails.
      if (::kill(pid_, 0) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    // The error_code overload does not throw on a file system error, which in a destructor would
    // end the process.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const fs::path& root() const { return root_; }

  bool start(const std::string& program) {
    std::vector<std::string> environment = program_environment(root_);
    // These pointers lead into the strings of `environment`, which must stay unchanged until the
    // spawn returns.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string out = (root_ / "out").string();
    const std::string err = (root_ / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn leaves the pid unspecified, so it is reset for the destructor.
    if (failed != 0) pid_ = -1;
    return failed == 0;
  }

  // The window's address, once printed; empty when the program ended or took a minute.
  std::string url_of(const std::string& label) {
    for (int i = 0; i < 600; ++i) {
      // Read before the check for an ended child, so an address printed just before exit still
      // counts.
      const std::string url = printed_window_url(read_output(root_ / "out"), label);
      if (!url.empty()) return url;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // The child is reaped here and its pid may be reused, so the destructor must not signal
        // it.
        pid_ = -1;
        return "";
      }
      std::this_thread::sleep_for(100ms);
    }
    return "";
  }

 private:
  fs::path root_;
  pid_t pid_ = -1;
};

}  // namespace

support::Result<std::string, std::string> screenshot_of_page(const std::string& program,
                                                             const std::string& label,
                                                             const std::string& ready_text) {
  std::string pattern = (fs::temp_directory_path() / "tarnwick-screenshot-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return support::unexpected(std::string("no temporary folder: ") + std::strerror(errno));
  }
  RunningProgram running(pattern);
  if (!running.start(program)) return support::unexpected(program + " did not start");
  const std::string url = running.url_of(label);
  if (url.empty()) {
    return support::unexpected(program + " printed no address for the window " + label + ": " +
                               read_output(running.root() / "err"));
  }
  const fs::path png = running.root() / "page.png";
  const auto node = exec::run(
      "node", {TARNWICK_SCREENSHOT_SCRIPT, TARNWICK_WEB_FOLDER, url, ready_text, png.string()},
      std::nullopt, 120s);
  if (!node.succeeded()) {
    return support::unexpected("Chromium made no screenshot (" +
                               node.failure_reason().value_or("") + "): " + node.stderr);
  }
  std::string bytes = read_output(png);
  // read_output also returns an empty string for a missing file, so that case ends here too.
  if (bytes.empty()) return support::unexpected(std::string("Chromium wrote an empty screenshot"));
  return bytes;
}

}  // namespace tarnwick::bench
