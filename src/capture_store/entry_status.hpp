#pragma once
// What the cache folders' sweeps read of one directory entry, without following a
// symbolic link: whether it is a regular file with a single link, its size and its birth
// time. A plain value read by one blocking call; any thread.

#include <cstdint>

#include "src/capture_store/io_error.hpp"
#include "support/result.hpp"

namespace tarnwick::capture_store {

struct EntryStatus {
  bool regular_single = false;
  std::uint64_t size = 0;
  std::int64_t born = 0;  // nanoseconds since the epoch
};

// The status of `name` inside the open folder `dir`. A file system that keeps no birth
// time gives the modification time: the cache's files are written when they are made,
// so that is as old as the file, and refusing such files would keep them forever.
support::Result<EntryStatus, IoError> read_entry_status(int dir, const char* name);

}  // namespace tarnwick::capture_store
