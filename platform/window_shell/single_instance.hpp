#pragma once
// One running Tarnwick per user: the first launch holds a Unix socket in the runtime
// folder ("instance.sock"); a later launch connects, hands over its arguments and
// working folder, prints what the running instance answers and ends. A socket left by a
// killed instance refuses connections and is replaced. The socket is close-on-exec and
// the folder is private (0700). The guard serves launches on a thread of its own.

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
  using Acquired = std::variant<std::unique_ptr<SingleInstanceGuard>, HandedOff>;

  // Makes the runtime folder private and takes the socket, or hands this launch to the
  // instance that holds it.
  static support::Result<Acquired, std::string> acquire(const std::filesystem::path& runtime_dir,
                                                        const std::vector<std::string>& args,
                                                        const std::string& cwd);

  // Answers each later launch with the text `on_launch` returns for it.
  using LaunchHandler = std::function<std::string(std::vector<std::string> args, std::string cwd)>;
  void serve(LaunchHandler on_launch);

  // Stops serving and removes the socket.
  ~SingleInstanceGuard();

  const std::filesystem::path& socket_path() const { return path_; }

  SingleInstanceGuard(std::filesystem::path path, support::UniqueFd listener);

 private:
  void serve_loop(LaunchHandler on_launch);

  std::filesystem::path path_;
  support::UniqueFd listener_;
  support::UniqueFd wake_;  // an eventfd that ends the serving thread
  std::thread thread_;
};

}  // namespace tarnwick::platform::window_shell
