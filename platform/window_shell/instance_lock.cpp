/*
 * Takes a non-blocking exclusive flock on a file in an already open folder. take() opens the file,
 * locks it and then checks that the name still leads to the locked file; when the lock is held
 * elsewhere it returns the text found there. The lock lasts as long as the open descriptor, and
 * record() writes through that same descriptor. The destructor unlinks before it unlocks, and the
 * check in take() relies on that order.
 */
#include "platform/window_shell/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::platform::window_shell {
namespace {

// A holder records a path; anything longer is not a record of ours.
constexpr std::size_t kMaxRecorded = 8192;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::string read_recorded(int fd) {
  std::string text;
  char buffer[1024];
  // The size is tested before each read of up to 1024 bytes, so a longer file yields at most 8192
  // + 1024 = 9216 bytes. A read error ends the text early.
  for (off_t offset = 0; text.size() <= kMaxRecorded;) {
    const ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
    offset += count;
  }
  return text;
}

}  // namespace

support::Result<InstanceLock::Taken, std::error_code> InstanceLock::take(
    int folder, const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // A holder that ends removes its file while still holding it: a lock taken on such a
  // file guards nothing, so the name is opened afresh.
  for (int attempt = 0; attempt < 8; ++attempt) {
    support::UniqueFd fd(
        ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return support::unexpected(last_error());
    int locked;
    do {
      locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      if (errno == EWOULDBLOCK) return Taken(Busy{read_recorded(fd.get())});
      return support::unexpected(last_error());
    }
    struct stat held {};
    struct stat named {};
    // Differing device or inode numbers mean the name was removed or remade between open and
    // flock; this descriptor then closes and the next attempt starts over.
    if (::fstat(fd.get(), &held) == 0 &&
        ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      // What a holder that was killed recorded is no longer true.
      if (::ftruncate(fd.get(), 0) != 0) return support::unexpected(last_error());
      // The caller keeps its own folder descriptor; this duplicate serves the unlink in the
      // destructor.
      support::UniqueFd kept(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
      if (!kept.valid()) return support::unexpected(last_error());
      return Taken(InstanceLock(std::move(kept), path, std::move(fd)));
    }
  }
  return support::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
}

support::Result<void, std::error_code> InstanceLock::record(std::string_view text) {
  if (::ftruncate(fd_.get(), 0) != 0) return support::unexpected(last_error());
  for (off_t offset = 0; offset < static_cast<off_t>(text.size());) {
    const ssize_t count = ::pwrite(fd_.get(), text.data() + offset,
                                   text.size() - static_cast<std::size_t>(offset), offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0)
      return support::unexpected(count < 0 ? last_error()
                                           : std::make_error_code(std::errc::io_error));
    offset += count;
  }
  return {};
}

InstanceLock::~InstanceLock() {
  // Without a descriptor there is no lock, and the name may belong to another holder.
  if (!fd_.valid()) return;
  ::unlinkat(folder_.get(), path_.filename().c_str(), 0);
  fd_.reset();
}

}  // namespace tarnwick::platform::window_shell
