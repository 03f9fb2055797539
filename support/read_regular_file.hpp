#pragma once
// The one bounded read of a file whose name another program chose: it never blocks on a
// FIFO or a device carrying that name, and reads no more than the caller allows. Safe to
// call from any thread; blocking (file system).

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/result.hpp"

namespace tarnwick::support {

struct RegularFileFlags {
  // A symbolic link as the last component fails the open (ELOOP) instead of being followed.
  bool no_follow = false;
  // Read the last `limit` bytes (the whole file when it is smaller) instead of the first.
  bool tail = false;
  // A file with a second hard link fails like a non-regular file: the name is one of
  // several ways to the same bytes, which another owner may change.
  bool single_link = false;
};

// At most `limit` bytes of the file at `path`, from its start (or, with `tail`, from its
// size minus `limit`). Anything but a regular file (a FIFO, a device, a socket, a folder)
// fails with std::errc::not_supported without a byte being read, and so does a file with
// more than one link when `single_link` is asked; the open does not wait
// for a FIFO's writer. A path holding a NUL byte fails with std::errc::invalid_argument.
// Other failures carry the operating system's error.
Result<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                       std::size_t limit,
                                                       RegularFileFlags flags = {});

}  // namespace tarnwick::support
