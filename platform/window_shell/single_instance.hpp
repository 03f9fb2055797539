#pragma once
// One running Tarnwick per runtime folder: the running instance holds an exclusive lock
// on "instance.lock" there for its whole life, and a Unix socket ("instance.sock")
// through which a later launch hands over its arguments and working folder and gets the
// launcher line back. A launch that cannot take the lock never runs beside the holder:
// it is handed over, or, when the holder does not answer, it ends without touching any
// of the holder's files. A lock left by a killed instance is free again, and its socket
// is replaced. Lock file and socket are close-on-exec and the folder is private (0700).
// The guard serves launches on a thread of its own.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::platform::window_shell {

class SingleInstanceGuard {
 public:
  // This launch found a running instance, which answered `reply`.
  struct HandedOff {
    std::string reply;
  };
  // Another instance holds the lock and did not answer this launch in time (it is
  // stopped, or busy).
  struct NotAnswering {};
  using Acquired = std::variant<std::unique_ptr<SingleInstanceGuard>, HandedOff, NotAnswering>;

  // Makes the runtime folder private and takes the lock and the socket, or hands this
  // launch to the instance that holds the lock. An error only when the lock itself
  // cannot be had (the folder or the file cannot be made).
  static support::Result<Acquired, std::string> acquire(const std::filesystem::path& runtime_dir,
                                                        const std::vector<std::string>& args,
                                                        const std::string& cwd);

  // Answers each later launch with the text `on_launch` returns for it.
  using LaunchHandler = std::function<std::string(std::vector<std::string> args, std::string cwd)>;
  void serve(LaunchHandler on_launch);

  // Stops serving, removes the socket and the lock file, and only then lets the lock go.
  ~SingleInstanceGuard();

  const std::filesystem::path& socket_path() const { return socket_path_; }
  const std::filesystem::path& lock_path() const { return lock_path_; }

  SingleInstanceGuard(std::filesystem::path lock_path, support::UniqueFd lock,
                      std::filesystem::path socket_path, support::UniqueFd listener);

 private:
  void serve_loop(LaunchHandler on_launch);

  std::filesystem::path lock_path_;
  support::UniqueFd lock_;
  std::filesystem::path socket_path_;
  support::UniqueFd listener_;  // invalid when the socket could not be made
  support::UniqueFd wake_;      // an eventfd that ends the serving thread
  std::thread thread_;
};

}  // namespace tarnwick::platform::window_shell
