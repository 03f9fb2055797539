#pragma once
// The values of registering a user's screenshot where it lies as an External capture:
// what a registration hands back, why one failed, and what a rollback did. Plain values;
// any thread. The work itself is the capture store's.

#include <cstdint>
#include <string>

#include "src/capture_store/io_error.hpp"
#include "src/persistence/storage_error.hpp"

namespace tarnwick::capture_store {

struct RegisteredExternal {
  std::string id;
  std::uint64_t byte_size = 0;  // as this registration saw the file
  std::uint64_t token = 0;      // the claim on the registration
};

enum class ExternalRegistrationRollback { Removed, Kept };

// Why a registration failed. It has no sentence for the user: callers say their own.
struct ExternalRegistrationError {
  enum class Kind {
    NotAbsolute,
    PathNotUnicode,
    // A control character (a line break, say) in the canonical path: typed into a
    // terminal, the path would not arrive as one line.
    ControlCharacterInPath,
    InsideTarnwickCache,
    MissingFile,
    NotARegularFile,
    Inspect,
    // The look at the screenshot did not answer in time: its folder may be on a disk or
    // network share that stopped answering.
    Unreachable,
    CacheRootInspect,
    ChangedDuringRegistration,
    IdSpaceExhausted,
    ClaimTokenSpaceExhausted,
    Persist,
    Interrupted,
  };
  Kind kind = Kind::NotAbsolute;
  IoError io;                         // Inspect, CacheRootInspect
  std::uint32_t attempts = 0;         // IdSpaceExhausted
  persistence::StorageError persist;  // Persist
  std::string interrupted;            // Interrupted

  // The variant's name and its payload, for diagnostics.
  std::string message() const;
};

}  // namespace tarnwick::capture_store
