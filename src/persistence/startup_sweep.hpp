#pragma once
// The start-up sweep: removes the temporary files a crashed run left in the data
// directory. Only files last modified before this process started are removed, so a
// temporary file that a writer of this run (one that does not wait for the swept gate) is
// filling at that moment is left alone.

#include <cstdint>

#include "src/persistence/domain_dir.hpp"
#include "src/persistence/storage_error.hpp"
#include "support/result.hpp"

namespace tarnwick::persistence {

struct SweepReport {
  std::uint32_t removed = 0;
  std::uint32_t failed = 0;  // entries that could not be inspected or removed

  bool operator==(const SweepReport&) const = default;
};

namespace sweep {

// Lists the folder the handle holds open (one removed meanwhile gives an empty report, one
// that could not be opened a Directory error) and removes every regular file named
// ".tarnwick-tmp-..." whose modification time is earlier than the directory handle's sweep
// cutoff. Links and folders are never touched.
support::Result<SweepReport, StorageError> sweep_temp_files(const DomainDir& dir);

}  // namespace sweep

}  // namespace tarnwick::persistence
