#pragma once
// Where a document's bytes go while it is rendered: handed to its temporary file in large
// pieces, or kept whole, and counted against the largest document the kind's reader
// takes. A document is streamed through here instead of being built whole in memory
// first. Once the count passes the bound, or a write fails, later bytes are dropped and
// the sink says why. One writer thread at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "src/persistence/file_system_port.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::persistence {

class DocumentSink {
 public:
  // Keeps every byte; `take_text` hands them over.
  explicit DocumentSink(std::size_t max_bytes);
  // Writes the bytes to `fd` through `fs`.
  DocumentSink(std::size_t max_bytes, FileSystemPort& fs, int fd);
  DocumentSink(const DocumentSink&) = delete;
  DocumentSink& operator=(const DocumentSink&) = delete;

  void write(std::string_view bytes);
  // The value as one line of JSON (text that is not UTF-8 is written with U+FFFD).
  void write_json(const support::Json& value);
  // Hands on what is still buffered.
  void flush();

  // More than `max_bytes` were written: the document must not be kept.
  bool too_large() const { return too_large_; }
  // The first failed write to the file, if any.
  std::error_code write_error() const { return write_error_; }
  std::size_t max_bytes() const { return max_bytes_; }
  std::size_t size() const { return size_; }
  std::string take_text() { return std::move(buffer_); }

 private:
  bool stopped() const { return too_large_ || write_error_; }
  void hand_on(std::string_view bytes);

  std::size_t max_bytes_;
  FileSystemPort* fs_ = nullptr;  // null: keep the bytes
  int fd_ = -1;
  std::string buffer_;
  std::size_t size_ = 0;
  bool too_large_ = false;
  std::error_code write_error_;
};

}  // namespace tarnwick::persistence
