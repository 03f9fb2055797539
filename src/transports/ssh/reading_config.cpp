/*
 * Wraps the two kinds of ssh runner so that ssh reads a given configuration file. The wrappers
 * hold their own runner and file name and change nothing after that, passing input, timeout and
 * cancel flag through untouched.
 */
#include "src/transports/ssh/reading_config.hpp"

#include <cstdlib>
#include <utility>
#include <vector>

namespace tarnwick::transports::ssh {
namespace {

// The option goes in front, because words added after the host and its command would become part
// of that command.
std::vector<std::string> with_config_file(const std::string& file,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> with_file = {"-F", file};
  with_file.insert(with_file.end(), args.begin(), args.end());
  return with_file;
}

}  // namespace

std::optional<std::string> developer_ssh_config() {
  const char* file = std::getenv("TARNWICK_SSH_CONFIG");
  if (file == nullptr || *file == '\0') return std::nullopt;
  return std::string(file);
}

SshRunner reading_config(SshRunner run, std::optional<std::string> file) {
  if (!file) return run;
  return [run = std::move(run), file = std::move(*file)](
             const std::string& program, const std::vector<std::string>& args,
             std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel) {
    // Compared with the exact program name the lanes pass, so ssh-keygen never gets an "-F" meant
    // for ssh.
    if (program != kSshProgram) return run(program, args, timeout, cancel);
    return run(program, with_config_file(file, args), timeout, cancel);
  };
}

SshInputRunner reading_config(SshInputRunner run, std::optional<std::string> file) {
  if (!file) return run;
  return [run = std::move(run), file = std::move(*file)](
             const std::vector<std::string>& args, std::string_view input,
             std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel) {
    return run(with_config_file(file, args), input, timeout, cancel);
  };
}

}  // namespace tarnwick::transports::ssh
