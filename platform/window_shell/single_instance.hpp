#pragma once
// One running Tarnwick per data folder, and one per runtime folder. The running instance
// holds an exclusive lock on "data.lock" in its data folder for its whole life, and
// records there where later launches reach it: the Unix socket "instance.sock" in its
// runtime folder, through which a later launch hands over its arguments and working
// folder and gets the launcher line back. It also holds the lock "instance.lock" in the
// runtime folder, so every file there is its own: what a killed instance left there may
// go, and nothing of a live one is touched. A launch that finds either lock taken never
// runs beside the holder: it is handed over, or, when the holder does not answer, it ends
// without touching any of the holder's files. A launch that cannot make the data folder's
// lock at all runs without that folder (it saves nothing); one that cannot make the
// runtime folder's runs without files there. A lock left by a killed instance is free
// again, and its socket is replaced. Lock files and socket are close-on-exec and the
// runtime folder is private (0700). The guard serves launches on a thread of its own.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/window_shell/instance_lock.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::platform::window_shell {

class SingleInstanceGuard {
 public:
  // The folders of this launch; an error text where the launch has none.
  struct Folders {
    support::Result<std::filesystem::path, std::string> data;
    support::Result<std::filesystem::path, std::string> runtime;
  };
  // This launch found a running instance, which answered with its launcher line:
  // `reply` is that line and a line feed, without control characters, or empty when the
  // answer was something else.
  struct HandedOff {
    std::string reply;
  };
  // Another instance holds a lock and did not answer this launch in time (it is
  // stopped, or busy); with `unreachable`, it left no way to reach it (it takes no
  // launches, having no runtime folder, or could not record where it takes them).
  struct NotAnswering {
    bool unreachable = false;
  };
  using Acquired = std::variant<std::unique_ptr<SingleInstanceGuard>, HandedOff, NotAnswering>;

  // Resolves and checks the way to the data folder (making the folder, 0700, when it is
  // missing) and takes its lock there; makes the runtime folder private and takes its
  // lock and the socket; or hands this launch to the instance that holds either lock. A
  // data folder that another account could choose or swap, as the way to it is checked,
  // or a lock file of another account or that every account may write, is not used (the
  // launch runs without the data folder), and a launch is handed only to a socket whose
  // other end runs as this user.
  static Acquired acquire(const Folders& folders, const std::vector<std::string>& args,
                          const std::string& cwd);

  // Answers each later launch with the text `on_launch` returns for it.
  using LaunchHandler = std::function<std::string(std::vector<std::string> args, std::string cwd)>;
  void serve(LaunchHandler on_launch);

  // Stops serving, removes the socket and the lock files, and only then lets the locks go.
  ~SingleInstanceGuard();

  // Why this instance holds no lock in the data folder, so that it must not use it;
  // none when it holds it.
  const std::optional<std::string>& data_unavailable() const { return data_unavailable_; }
  // The real path of the data folder whose lock this instance holds (no link on it):
  // where the run keeps its data whatever the configured path leads to later. Empty
  // when it holds no lock there.
  const std::filesystem::path& data_folder() const { return data_folder_; }
  // That folder as it was checked and locked, opened once more (invalid when it cannot be).
  support::UniqueFd data_folder_handle() const;
  // Why this instance keeps no files in the runtime folder; none when it holds the
  // folder's lock (every file there is then this instance's).
  const std::optional<std::string>& runtime_unavailable() const { return runtime_unavailable_; }
  // Empty when there is no socket.
  const std::filesystem::path& socket_path() const { return socket_path_; }
  // Empty when the runtime folder's lock is not held.
  std::filesystem::path runtime_lock_path() const;

 private:
  SingleInstanceGuard() = default;
  void serve_loop(LaunchHandler on_launch);

  std::optional<InstanceLock> data_lock_;
  std::optional<std::string> data_unavailable_;
  std::filesystem::path data_folder_;
  support::UniqueFd data_folder_fd_;
  std::optional<InstanceLock> runtime_lock_;
  std::optional<std::string> runtime_unavailable_;
  std::filesystem::path socket_path_;
  support::UniqueFd listener_;  // invalid when there is no socket
  support::UniqueFd wake_;      // an eventfd that ends the serving thread
  std::thread thread_;
};

}  // namespace tarnwick::platform::window_shell
