#pragma once
// The one error value of the local data store. Every storage routine returns failures as
// a StorageError (or a load status); none stops the program on bad data.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick::persistence {

// The step of a file operation that failed, in the order the steps are listed.
enum class StorageOperation {
  CreateTemp,
  WriteTemp,
  SyncTemp,
  Rename,
  SyncDirectory,
  Read,
  Backup,
  Write,
  Remove,
};

// "creating its temporary file", "renaming its temporary file into place", ...
std::string_view storage_operation_text(StorageOperation operation);
// The variant name, for debug output: "CreateTemp", "Rename", ...
std::string_view storage_operation_name(StorageOperation operation);

struct StorageError {
  enum class Kind {
    PathResolver,        // the data directory's location is unknown; `cause`
    Directory,           // the data directory could not be created or listed; `code`, `cause`
    File,                // `file_name`, `operation`, `code`, `cause`
    Serialize,           // `file_name`, `cause`
    UnsupportedVersion,  // `file_name`, `found`, `supported`
    TooLarge,            // `file_name`, `max_bytes`: not written, its reader would refuse it
  };

  Kind kind = Kind::File;
  std::string file_name;
  StorageOperation operation = StorageOperation::Read;
  // The operating-system error, when the cause is one; empty for causes that are only text.
  std::error_code code;
  // The cause as text: the operating-system message, the JSON message, the resolver's text.
  std::string cause;
  std::uint32_t found = 0;
  std::uint32_t supported = 0;
  std::uint64_t max_bytes = 0;
  // A Directory error of the folder this run opened, which is no longer there.
  bool removed = false;

  static StorageError path_resolver(std::string cause);
  static StorageError directory(std::error_code code);
  // The data folder this run opened and holds was removed: nothing makes it again while
  // the run lasts, since a folder made at its path would not be the one whose lock the run
  // holds.
  static StorageError directory_removed(std::error_code code);
  static StorageError file(std::string_view file_name, StorageOperation operation,
                           std::error_code code);
  // A file error whose cause is not an operating-system error code ("invalid data").
  static StorageError file_invalid_data(std::string_view file_name, StorageOperation operation,
                                        std::string cause);
  static StorageError serialize(std::string_view file_name, std::string cause);
  static StorageError unsupported_version(std::string_view file_name, std::uint32_t found,
                                          std::uint32_t supported);
  // A document that would be larger than `max_bytes`, the most its reader takes.
  static StorageError too_large(std::string_view file_name, std::uint64_t max_bytes);

  // The file operation itself went through (the document is in place, or deleted), and
  // only flushing the data folder to disk afterwards failed: a power loss may undo it.
  bool only_flush_failed() const {
    return kind == Kind::File && operation == StorageOperation::SyncDirectory;
  }

  // The text shown to the user and written to diagnostic lines.
  std::string display() const;
  // Type name, then field names and values.
  std::string debug() const;

  bool operator==(const StorageError&) const = default;
};

}  // namespace tarnwick::persistence
