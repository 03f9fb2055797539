#pragma once
// Loading one versioned document from the data directory. A file that cannot be used is
// moved aside as a new ".bak" copy (backup_copies.hpp) and the kind's default document is
// returned with a recovery notice; only a file that cannot be read at all, or cannot be
// moved aside, is an error (and is then left where it is).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/actor/notices/health_entries.hpp"
#include "src/persistence/backup_copies.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/domain_file.hpp"
#include "src/persistence/file_system_port.hpp"
#include "src/persistence/storage_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tarnwick::persistence {

// Why a file could not be used, in this order.
enum class CorruptionKind {
  Empty,                     // no bytes, or white space only
  MalformedJson,             // not JSON
  MissingSchemaVersion,      // JSON, but no usable "schemaVersion"
  UnsupportedSchemaVersion,  // an older version the kind cannot convert
  UnreadableBody,            // versioned correctly, but the keys do not form the document
  TooLarge,                  // larger than the kind's bound: never read
};

std::string_view corruption_kind_name(CorruptionKind kind);

// How a document was obtained.
struct LoadStatus {
  enum class Kind {
    FirstRun,                   // no file: the default document
    Loaded,                     // read as is
    MigratedForward,            // `from`: the older version found
    RecoveredFromNewerVersion,  // `found`, `supported`: set aside, defaults used
    RecoveredFromCorruption,    // `corruption`: set aside, defaults used
  };

  Kind kind = Kind::FirstRun;
  std::uint32_t from = 0;
  std::uint32_t found = 0;
  std::uint32_t supported = 0;
  CorruptionKind corruption = CorruptionKind::Empty;

  static LoadStatus first_run() { return {}; }
  static LoadStatus loaded() { return {.kind = Kind::Loaded}; }
  static LoadStatus migrated_forward(std::uint32_t from) {
    return {.kind = Kind::MigratedForward, .from = from};
  }
  static LoadStatus recovered_from_newer_version(std::uint32_t found, std::uint32_t supported) {
    return {.kind = Kind::RecoveredFromNewerVersion, .found = found, .supported = supported};
  }
  static LoadStatus recovered_from_corruption(CorruptionKind corruption) {
    return {.kind = Kind::RecoveredFromCorruption, .corruption = corruption};
  }

  std::string debug() const;
  bool operator==(const LoadStatus&) const = default;
};

// What a caller learns when a file was set aside.
struct RecoveryNotice {
  std::string file_name;
  DomainPath backup;
  LoadStatus status;            // RecoveredFromNewerVersion or RecoveredFromCorruption
  std::uint64_t max_bytes = 0;  // the largest file of the kind that is read

  // The core's form of this notice, shown as a health entry.
  core::StorageRecovery to_storage_recovery() const;

  bool operator==(const RecoveryNotice&) const = default;
};

template <typename Document>
struct Load {
  Document document;
  LoadStatus status;
  std::optional<RecoveryNotice> notice;
};

namespace read {

namespace detail {

// What the bytes of a document file allow, before the kind's own reader runs.
struct Examined {
  std::optional<LoadStatus> recovery;  // the file must be set aside with this status
  std::uint32_t found = 0;             // otherwise: the version found
  support::Json body;                  // and the migrated value, without "schemaVersion"
};

using Migrate = support::Result<support::Json, StorageError> (*)(std::uint32_t, support::Json);

// Pure: judges the bytes alone.
support::Result<Examined, StorageError> examine(
    std::string_view bytes, Migrate migrate,
    support::DuplicateKeys duplicates = support::DuplicateKeys::Refuse);

// What a document file holds, read up to a bound.
struct DocumentBytes {
  enum class State { Absent, Read, TooLarge };
  State state = State::Absent;
  std::string bytes;  // Read: the whole file
};

// The whole file when it has at most `max_bytes`, or the read error.
support::Result<DocumentBytes, StorageError> read_document_file(const DomainDir& dir,
                                                                std::string_view file_name,
                                                                std::size_t max_bytes);

}  // namespace detail

// Moves the kind's file aside as a new backup copy (earlier copies stay) and returns the
// default document with `status` and a notice.
template <DomainFile Kind>
support::Result<Load<typename Kind::Document>, StorageError> recover(
    const DomainDir& dir, LoadStatus status, FileSystemPort& fs = real_file_system()) {
  TW_ASSIGN_OR_RETURN(DomainPath backup, backup_copies::set_aside(dir, Kind::kFileName, fs));
  return Load<typename Kind::Document>{
      Kind::default_document(), status,
      RecoveryNotice{std::string(Kind::kFileName), std::move(backup), status,
                     max_bytes_of<Kind>()}};
}

// What the bytes of one of the kind's files give: the document, read as is or migrated
// forward, or none with the status the file must be set aside with. Touches no file, so
// that any bytes at all can be judged on their own.
template <typename Document>
struct Reading {
  std::optional<Document> document;
  LoadStatus status;
};

template <DomainFile Kind>
support::Result<Reading<typename Kind::Document>, StorageError> read_bytes(std::string_view bytes) {
  using Document = typename Kind::Document;
  TW_ASSIGN_OR_RETURN(detail::Examined examined,
                      detail::examine(bytes, &Kind::migrate, duplicate_keys_of<Kind>()));
  if (examined.recovery) return Reading<Document>{std::nullopt, *examined.recovery};
  auto document = Kind::read_body(examined.body);
  if (!document) {
    return Reading<Document>{std::nullopt,
                             LoadStatus::recovered_from_corruption(CorruptionKind::UnreadableBody)};
  }
  LoadStatus status = examined.found == kSupportedSchemaVersion
                          ? LoadStatus::loaded()
                          : LoadStatus::migrated_forward(examined.found);
  return Reading<Document>{std::move(document).value(), status};
}

// Reads and validates the kind's document.
template <DomainFile Kind>
support::Result<Load<typename Kind::Document>, StorageError> load(
    const DomainDir& dir, FileSystemPort& fs = real_file_system()) {
  using Document = typename Kind::Document;
  TW_ASSIGN_OR_RETURN(detail::DocumentBytes file,
                      detail::read_document_file(dir, Kind::kFileName, max_bytes_of<Kind>()));
  switch (file.state) {
    case detail::DocumentBytes::State::Absent:
      return Load<Document>{Kind::default_document(), LoadStatus::first_run(), std::nullopt};
    case detail::DocumentBytes::State::TooLarge:
      return recover<Kind>(dir, LoadStatus::recovered_from_corruption(CorruptionKind::TooLarge),
                           fs);
    case detail::DocumentBytes::State::Read:
      break;
  }
  TW_ASSIGN_OR_RETURN(Reading<Document> reading, read_bytes<Kind>(file.bytes));
  if (!reading.document) return recover<Kind>(dir, reading.status, fs);
  return Load<Document>{std::move(*reading.document), reading.status, std::nullopt};
}

}  // namespace read

}  // namespace tarnwick::persistence
