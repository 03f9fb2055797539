#pragma once
// Writing a document by atomic replacement: the bytes go to a fresh temporary file in the
// data directory, are flushed to the device, and a rename puts the file in the document's
// place; then the directory entry is flushed too unless the caller skips that. A crash
// leaves the old document or the new one, and at worst a stray temporary file that the
// start-up sweep removes. Every data document is written through here.

#include <string_view>

#include "src/persistence/domain_dir.hpp"
#include "src/persistence/domain_file.hpp"
#include "src/persistence/file_system_port.hpp"
#include "src/persistence/storage_error.hpp"
#include "support/json_fwd.hpp"
#include "support/result.hpp"

namespace tarnwick::persistence {

// ".tarnwick-tmp-", six letters or digits, ".json".
inline constexpr std::string_view kTempFilePrefix = ".tarnwick-tmp-";
inline constexpr std::string_view kTelemetryQueueFileName = "telemetry-queue.json";

enum class DirectoryFlush { Flush, Skip };

namespace atomic_write {

// The replacement itself, under `file_name` in the data directory.
support::Result<void, StorageError> write_bytes(const DomainDir& dir, std::string_view file_name,
                                                std::string_view bytes, DirectoryFlush flush,
                                                FileSystemPort& fs = real_file_system());

// The stored form of a document: "schemaVersion" first, then the document's own keys in
// the document's order. Fails when the document does not render as a JSON object.
support::Result<std::string, StorageError> render_envelope(std::string_view file_name,
                                                           const support::Json& body);

// Renders the kind's document as pretty JSON inside its envelope and writes it.
template <DomainFile Kind>
support::Result<void, StorageError> save(const DomainDir& dir,
                                         const typename Kind::Document& document,
                                         DirectoryFlush flush,
                                         FileSystemPort& fs = real_file_system()) {
  TW_ASSIGN_OR_RETURN(std::string bytes,
                      render_envelope(Kind::kFileName, Kind::write_body(document)));
  return write_bytes(dir, Kind::kFileName, bytes, flush, fs);
}

// Deletes "telemetry-queue.json" and its backup (an absent file is no error), then
// flushes the data directory (never skipped).
support::Result<void, StorageError> discard(const DomainDir& dir,
                                            FileSystemPort& fs = real_file_system());

}  // namespace atomic_write

}  // namespace tarnwick::persistence
