#pragma once
// The bytes of a capture file as a preview or a remote host gets them: read from a file
// the store opened (never by name again), never beyond 64 MiB + 1 bytes. Blocking; any
// thread.

#include <cstddef>
#include <string>
#include <system_error>

#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::capture_store {

inline constexpr std::size_t kPreviewInputLimit = 67'108'864;

struct PreviewReadError {
  enum class Kind { ExceedsLimit, GrewBeyondLimit, Io };
  Kind kind = Kind::Io;
  std::error_code io;  // Io

  std::string message() const;
};

// The whole content of an open capture file; the file is closed in every case.
support::Result<std::string, PreviewReadError> read_preview_file(support::UniqueFd file);

}  // namespace tarnwick::capture_store
