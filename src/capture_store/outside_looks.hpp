#pragma once
// The looks the capture store takes at files outside its own folder: the user's
// screenshots that External captures name, which may lie on a disk or network share that
// stopped answering, where a look waits in the kernel beyond any time-out. Each look runs
// on a thread that nobody joins (support/concurrency/unjoined_calls.hpp), under the look
// deadline, one per file at a time and a few per disk (the mount the file lies on). Once
// a look on a disk is late, every ask about a file on that disk is answered unreachable
// at once, without a thread, until that look returns: a share that stopped answering
// holds a handful of threads however many of its files are asked about.
// The store holds none of its locks while a look is out or waited for.
//
// Threading: any thread; a look's thread holds copies of what it looks at.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/mount_points.hpp"
#include "support/concurrency/unjoined_calls.hpp"

namespace tarnwick::capture_store {

// How long a look at a file outside the store may take, as long as the search of the
// pictures folder for the newest screenshot may.
inline constexpr std::chrono::seconds kOutsideLookDeadline{3};
// How many looks may be out at once on one disk. A disk that answers serves more files
// than that in turn; one that stopped answering holds no more threads than that.
inline constexpr std::size_t kOutsideLooksPerDisk = 8;

class OutsideLooks {
 public:
  // `before_look` runs on each look's thread before the look, with the file's path (tests
  // hold a look there, as a share that stopped answering would). `disk_of` names the disk
  // a file lies on; without it, the mount that holds the file's path.
  OutsideLooks(std::chrono::nanoseconds deadline,
               std::function<void(const std::string&)> before_look,
               std::function<std::string(const std::string&)> disk_of)
      : deadline_(deadline), before_look_(std::move(before_look)), disk_of_(std::move(disk_of)) {}

  // The instant by which a look started now must have answered.
  std::chrono::steady_clock::time_point deadline() const {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline_);
  }

  // Starts `look` at the file `path`; the caller waits for it until a deadline.
  template <typename Look, typename T = std::invoke_result_t<Look&>>
  support::UnjoinedCalls::Pending<T> start(const std::string& path, Look look) {
    return calls_.start(path, disk_of(path),
                        [before = before_look_, path, look = std::move(look)]() mutable {
                          if (before) before(path);
                          return look();
                        });
  }

  // How many looks' threads are out.
  std::size_t threads() const { return calls_.threads(); }

 private:
  std::string disk_of(const std::string& path);

  std::chrono::nanoseconds deadline_;
  std::function<void(const std::string&)> before_look_;
  std::function<std::string(const std::string&)> disk_of_;
  // The mount table, read again when older than a second: shares come and go.
  std::mutex mounts_mutex_;
  std::optional<std::chrono::steady_clock::time_point> mounts_read_;
  platform::MountPoints mounts_;
  support::UnjoinedCalls calls_{"tarnwick-look", kOutsideLooksPerDisk};
};

}  // namespace tarnwick::capture_store
