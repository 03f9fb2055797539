#pragma once
// Owning handles for libarchive's reader and disk writer, freed on every path out of a
// function. One handle per thread at a time, as libarchive requires.

#include <archive.h>

#include <memory>

namespace tarnwick::updater {

struct ArchiveReadFree {
  void operator()(struct archive* handle) const { archive_read_free(handle); }
};
struct ArchiveWriteFree {
  void operator()(struct archive* handle) const { archive_write_free(handle); }
};

using ArchiveReader = std::unique_ptr<struct archive, ArchiveReadFree>;
using ArchiveWriter = std::unique_ptr<struct archive, ArchiveWriteFree>;

}  // namespace tarnwick::updater
