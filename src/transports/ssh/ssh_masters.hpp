#pragma once
// The one registry of SSH connection masters that every SSH lane shares: which aliases
// have used a control socket, which master a scan last verified, how many runs are in
// flight, and whether the program is quitting. At quit it stops the runs in flight and
// asks every master to exit.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/transports/ssh/ssh_runner.hpp"

namespace tarnwick::transports::ssh {

class SshMasters;

// Counts one run in flight from SshMasters::record until it is destroyed.
class InFlight {
 public:
  InFlight(InFlight&& other) noexcept : masters_(std::move(other.masters_)) {}
  InFlight& operator=(InFlight&&) = delete;
  InFlight(const InFlight&) = delete;
  ~InFlight();

 private:
  friend class SshMasters;
  explicit InFlight(std::shared_ptr<SshMasters> masters) : masters_(std::move(masters)) {}
  std::shared_ptr<SshMasters> masters_;
};

class SshMasters : public std::enable_shared_from_this<SshMasters> {
 public:
  static std::shared_ptr<SshMasters> create();

  // Called immediately before a run that connects to the host; hold the guard until the
  // run has returned. Remembers the alias's control socket (when it has one) and forgets
  // the identity its master was verified against. None once teardown has begun.
  std::optional<InFlight> record(std::string_view alias,
                                 const std::optional<std::string>& control_path);

  // Closes the SSH layer, once, at quit: refuses further runs, raises the cancel flag,
  // waits up to 1 s for the runs in flight, then asks every recorded master to exit
  // (one thread each, 2 s each) and returns when all have finished.
  void teardown(const MasterExitRunner& run);

  // Every cancellable SSH run watches this flag; teardown raises it.
  const std::atomic<bool>& cancel_flag() const { return cancel_; }

  // The identity against which the alias's master was last verified.
  std::optional<std::string> verified(std::string_view alias) const;
  // Sets the alias's verified identity, or forgets it when `identity` is none.
  void set_verified(std::string_view alias, const std::optional<std::string>& identity);

  // For tests: the recorded control sockets and the runs in flight.
  std::map<std::string, std::string> masters() const;
  std::size_t in_flight() const;

 private:
  friend class InFlight;
  SshMasters() = default;
  void release();

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::string, std::less<>> masters_;
  std::map<std::string, std::string, std::less<>> verified_;
  std::size_t in_flight_ = 0;
  bool closing_ = false;
  std::atomic<bool> cancel_{false};
};

}  // namespace tarnwick::transports::ssh
