/*
 * Installing writes a copy of the fake program with its answer files beside it, and the copy reads
 * those files when it runs, so the reply has to be in place before the start. The pid file links
 * the two halves: installing deletes it and waiting polls for it, so a wait after a reinstall does
 * not pick up the pid of an earlier run.
 */
#include "tests/fake_agent/fake_agent_copy.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

namespace tarnwick::testing {

std::string install_fake_agent(const std::filesystem::path& folder, const std::string& name,
                               const FakeAgentReply& reply) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  fs::path copy = folder / name;
  fs::copy_file(TARNWICK_FAKE_AGENT, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  auto answer = [&](const char* suffix, const std::string& text) {
    fs::path file = copy.string() + suffix;
    // An empty text removes the file, so a reply from an earlier install under the same name does
    // not linger; removing a missing file is no error.
    if (text.empty()) {
      fs::remove(file);
    } else {
      std::ofstream(file, std::ios::binary) << text;
    }
  };
  answer(".stdout", reply.stdout);
  answer(".echo", reply.echo ? "yes" : "");
  // A sleep of 0.5 is written as "0.500000", which the fake parses back with stod.
  answer(".sleep", reply.sleep_seconds ? std::to_string(*reply.sleep_seconds) : "");
  answer(".exit", reply.exit_code != 0 ? std::to_string(reply.exit_code) : "");
  fs::remove(copy.string() + ".pid");
  return copy.string();
}

std::optional<pid_t> wait_for_fake_agent(const std::string& path, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    pid_t pid = 0;
    // The fake renames a finished file into place, so this reads a whole pid or fails because
    // there is no file yet.
    if (std::ifstream(path + ".pid") >> pid) return pid;
    // Checked after the read, so even a wait of zero looks once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool start_on_own_terminal(const std::string& command) {
  std::vector<std::string> words = {"/usr/bin/setsid", "-f",       "/usr/bin/script", "-qfc",
                                    command,           "/dev/null"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // With -f, setsid exits once it has forked, so a zero status says nothing about how `command`
  // itself fares.
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tarnwick::testing
