#pragma once
// Writing a document by atomic replacement: the bytes go to a fresh temporary file in the
// data directory (the folder the run holds open), are flushed to the device, and a rename
// puts the file in the document's place; then the directory entry is flushed too unless
// the caller skips that. A crash
// leaves the old document or the new one, and at worst a stray temporary file that the
// start-up sweep removes. Every data document is written through here, streamed into its
// temporary file as it is rendered, and never larger than its kind's reader takes.

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "src/persistence/document_sink.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/domain_file.hpp"
#include "src/persistence/envelope_writer.hpp"
#include "src/persistence/file_system_port.hpp"
#include "src/persistence/storage_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tarnwick::persistence {

// ".tarnwick-tmp-", six letters or digits, ".json".
inline constexpr std::string_view kTempFilePrefix = ".tarnwick-tmp-";
inline constexpr std::string_view kTelemetryQueueFileName = "telemetry-queue.json";

enum class DirectoryFlush { Flush, Skip };

namespace atomic_write {

// The replacement itself, under `file_name` in the data directory: `produce` writes the
// bytes into the sink, which hands them to the temporary file as they come. More than
// `max_bytes` is a TooLarge error, and the document is left as it was.
support::Result<void, StorageError> write_streamed(
    const DomainDir& dir, std::string_view file_name, std::size_t max_bytes,
    const std::function<void(DocumentSink&)>& produce, DirectoryFlush flush,
    FileSystemPort& fs = real_file_system());

// The same with the bytes at hand.
support::Result<void, StorageError> write_bytes(const DomainDir& dir, std::string_view file_name,
                                                std::string_view bytes, DirectoryFlush flush,
                                                FileSystemPort& fs = real_file_system());

namespace detail {

// Calls `with_body` with a function that writes the document's own keys into an
// envelope, or fails when the document does not render as a JSON object.
template <DomainFile Kind, typename WithBody>
auto with_body_of(const typename Kind::Document& document, WithBody&& with_body)
    -> decltype(with_body(std::function<void(EnvelopeWriter&)>())) {
  if constexpr (requires(EnvelopeWriter & out) { Kind::stream_body(document, out); }) {
    return with_body([&](EnvelopeWriter& out) { Kind::stream_body(document, out); });
  } else {
    support::Json body = Kind::write_body(document);
    if (!body.is_object()) {
      return support::unexpected(
          StorageError::serialize(Kind::kFileName, "the document did not render as a JSON object"));
    }
    return with_body([&](EnvelopeWriter& out) { out.members(body); });
  }
}

}  // namespace detail

// Writes the kind's document, whose own keys `write_body` writes into the envelope, in the
// kind's layout and within its bound.
template <DomainFile Kind, typename WriteBody>
support::Result<void, StorageError> save_with(const DomainDir& dir, WriteBody&& write_body,
                                              DirectoryFlush flush,
                                              FileSystemPort& fs = real_file_system()) {
  return write_streamed(
      dir, Kind::kFileName, max_bytes_of<Kind>(),
      [&](DocumentSink& sink) {
        EnvelopeWriter envelope(sink, layout_of<Kind>());
        write_body(envelope);
        envelope.finish();
      },
      flush, fs);
}

// Writes the kind's document: "schemaVersion" first, then the document's own keys.
template <DomainFile Kind>
support::Result<void, StorageError> save(const DomainDir& dir,
                                         const typename Kind::Document& document,
                                         DirectoryFlush flush,
                                         FileSystemPort& fs = real_file_system()) {
  return detail::with_body_of<Kind>(document,
                                    [&](const std::function<void(EnvelopeWriter&)>& body) {
                                      return save_with<Kind>(dir, body, flush, fs);
                                    });
}

// The bytes `save` writes for the document.
template <DomainFile Kind>
support::Result<std::string, StorageError> render(const typename Kind::Document& document) {
  return detail::with_body_of<Kind>(
      document,
      [&](const std::function<void(EnvelopeWriter&)>& body)
          -> support::Result<std::string, StorageError> {
        DocumentSink sink(max_bytes_of<Kind>());
        EnvelopeWriter envelope(sink, layout_of<Kind>());
        body(envelope);
        envelope.finish();
        if (sink.too_large()) {
          return support::unexpected(StorageError::too_large(Kind::kFileName, sink.max_bytes()));
        }
        return sink.take_text();
      });
}

// Deletes "telemetry-queue.json" and its backup copies (an absent file is no error),
// then flushes the data directory (never skipped).
support::Result<void, StorageError> discard(const DomainDir& dir,
                                            FileSystemPort& fs = real_file_system());

}  // namespace atomic_write

}  // namespace tarnwick::persistence
