/*
 * Builds StorageError values through factory functions and turns them into text, once for the user
 * and once for debug output. A factory starts from a default error, sets its kind and fills the
 * fields that kind uses, so the others keep the defaults from the header. display() and debug()
 * switch on that kind and read the same fields back; for a File error they also turn the operation
 * into a phrase or a variant name. The switches have no default label, so a value that matches no
 * case falls through to support::fatal.
 */
#include "src/persistence/storage_error.hpp"

#include <fmt/format.h>

#include "support/fatal.hpp"

namespace tarnwick::persistence {

// The phrase completes the sentence display() builds for a File error, so it starts with a verb in
// -ing form and refers to the file as "it" or "its": "settings.json failed while reading it: odd".
// The views point at string literals and stay valid for the whole run.
std::string_view storage_operation_text(StorageOperation operation) {
  switch (operation) {
    case StorageOperation::CreateTemp:
      return "creating its temporary file";
    case StorageOperation::WriteTemp:
      return "writing its temporary file";
    case StorageOperation::SyncTemp:
      return "flushing its temporary file to disk";
    case StorageOperation::Rename:
      return "renaming its temporary file into place";
    case StorageOperation::SyncDirectory:
      return "flushing its directory entry to disk";
    case StorageOperation::Read:
      return "reading it";
    case StorageOperation::Backup:
      return "moving it aside for backup";
    case StorageOperation::Write:
      return "writing it";
    case StorageOperation::Remove:
      return "removing it";
  }
  // Reached when an integer outside the enumerators was cast to the type. No return follows, so
  // this call must not come back.
  support::fatal("a storage operation outside its enumeration");
}

std::string_view storage_operation_name(StorageOperation operation) {
  switch (operation) {
    case StorageOperation::CreateTemp:
      return "CreateTemp";
    case StorageOperation::WriteTemp:
      return "WriteTemp";
    case StorageOperation::SyncTemp:
      return "SyncTemp";
    case StorageOperation::Rename:
      return "Rename";
    case StorageOperation::SyncDirectory:
      return "SyncDirectory";
    case StorageOperation::Read:
      return "Read";
    case StorageOperation::Backup:
      return "Backup";
    case StorageOperation::Write:
      return "Write";
    case StorageOperation::Remove:
      return "Remove";
  }
  support::fatal("a storage operation outside its enumeration");
}

StorageError StorageError::path_resolver(std::string cause) {
  StorageError error;
  error.kind = Kind::PathResolver;
  error.cause = std::move(cause);
  return error;
}

// The message is taken from the code here, so display() and debug() print the cause without
// looking at the code again.
StorageError StorageError::directory(std::error_code code) {
  StorageError error;
  error.kind = Kind::Directory;
  error.code = code;
  error.cause = code.message();
  return error;
}

// Differs from directory() in the flag alone: display() then gives a fixed sentence without the
// cause, while debug() prints the same text for both.
StorageError StorageError::directory_removed(std::error_code code) {
  StorageError error = directory(code);
  error.removed = true;
  return error;
}

StorageError StorageError::file(std::string_view file_name, StorageOperation operation,
                                std::error_code code) {
  StorageError error;
  error.kind = Kind::File;
  // The view is copied into a string of its own, so the error may outlive the caller's buffer.
  error.file_name = std::string(file_name);
  error.operation = operation;
  error.code = code;
  error.cause = code.message();
  return error;
}

// The code stays empty and tests as false even though this is a failure, so callers must tell an
// error by its kind and not by its code.
StorageError StorageError::file_invalid_data(std::string_view file_name, StorageOperation operation,
                                             std::string cause) {
  StorageError error;
  error.kind = Kind::File;
  error.file_name = std::string(file_name);
  error.operation = operation;
  error.cause = std::move(cause);
  return error;
}

StorageError StorageError::serialize(std::string_view file_name, std::string cause) {
  StorageError error;
  error.kind = Kind::Serialize;
  error.file_name = std::string(file_name);
  error.cause = std::move(cause);
  return error;
}

StorageError StorageError::unsupported_version(std::string_view file_name, std::uint32_t found,
                                               std::uint32_t supported) {
  StorageError error;
  error.kind = Kind::UnsupportedVersion;
  error.file_name = std::string(file_name);
  error.found = found;
  error.supported = supported;
  return error;
}

StorageError StorageError::too_large(std::string_view file_name, std::uint64_t max_bytes) {
  StorageError error;
  error.kind = Kind::TooLarge;
  error.file_name = std::string(file_name);
  error.max_bytes = max_bytes;
  return error;
}

std::string StorageError::display() const {
  switch (kind) {
    case Kind::PathResolver:
      return fmt::format("the data folder could not be resolved: {}", cause);
    case Kind::Directory:
      // Tested before the general sentence, because a removed folder has the same kind as one that
      // could not be created.
      if (removed) {
        return "the data folder was removed while Tarnwick was running, so nothing is saved "
               "until Tarnwick starts again and makes it anew";
      }
      return fmt::format("the data folder could not be created: {}", cause);
    case Kind::File:
      return fmt::format("{} failed while {}: {}", file_name, storage_operation_text(operation),
                         cause);
    case Kind::Serialize:
      return fmt::format("{} could not be serialized: {}", file_name, cause);
    case Kind::UnsupportedVersion:
      return fmt::format(
          "{} declares schema version {}, which this build (schema version {}) has no "
          "migration for",
          file_name, found, supported);
    case Kind::TooLarge:
      // Shifting right by 20 divides by 1048576 and drops the remainder: 100663296 bytes print as
      // 96 MiB, and a limit below 1 MiB would print as 0.
      return fmt::format(
          "{} was not written, because it would be larger than the {} MiB that Tarnwick reads "
          "back",
          file_name, max_bytes >> 20);
  }
  support::fatal("a storage error outside its enumeration");
}

std::string StorageError::debug() const {
  switch (kind) {
    case Kind::PathResolver:
      // The doubled braces print as single ones, and {:?} quotes and escapes the string, so a line
      // break inside a cause stays on one line.
      return fmt::format("StorageError::PathResolver {{ source: {:?} }}", cause);
    case Kind::Directory:
      return fmt::format("StorageError::Directory {{ source: {:?} }}", cause);
    case Kind::File:
      return fmt::format("StorageError::File {{ file_name: {:?}, operation: {}, source: {:?} }}",
                         file_name, storage_operation_name(operation), cause);
    case Kind::Serialize:
      return fmt::format("StorageError::Serialize {{ file_name: {:?}, source: {:?} }}", file_name,
                         cause);
    case Kind::UnsupportedVersion:
      return fmt::format(
          "StorageError::UnsupportedVersion {{ file_name: {:?}, found: {}, supported: {} }}",
          file_name, found, supported);
    case Kind::TooLarge:
      return fmt::format("StorageError::TooLarge {{ file_name: {:?}, max_bytes: {} }}", file_name,
                         max_bytes);
  }
  support::fatal("a storage error outside its enumeration");
}

}  // namespace tarnwick::persistence
