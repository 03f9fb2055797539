/*
 * Reads a file that is already open into one string under a fixed byte limit. The size from fstat
 * turns away a source that is too large before a buffer is allocated, and the read loop then
 * counts the bytes that really arrive, so growth after fstat is caught too. Refusals and system
 * errors alike come back as a PreviewReadError, whose kind selects the message.
 */
#include "src/capture_store/preview_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tarnwick::capture_store {

std::string PreviewReadError::message() const {
  switch (kind) {
    case Kind::ExceedsLimit:
      return "the preview source exceeds the input limit";
    case Kind::GrewBeyondLimit:
      return "the preview source changed beyond the input limit";
    case Kind::Io:
      return io.message();
  }
  return {};
}

support::Result<std::string, PreviewReadError> read_preview_file(support::UniqueFd file) {
  auto io_error = [] {
    return support::unexpected(PreviewReadError{PreviewReadError::Kind::Io,
                                                std::error_code(errno, std::generic_category())});
  };
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return io_error();
  const auto size = static_cast<std::uint64_t>(status.st_size < 0 ? 0 : status.st_size);
  if (size > kPreviewInputLimit) {
    return support::unexpected(PreviewReadError{PreviewReadError::Kind::ExceedsLimit, {}});
  }
  // Sized once from the metadata, with one byte more to notice a file that grew.
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t filled = 0;
  // The buffer never exceeds the limit plus one byte, so reaching that extra byte ends the loop
  // and proves the source too long.
  while (filled <= kPreviewInputLimit) {
    // Growing a full buffer keeps the read length above zero; a zero-length read would return 0
    // and pass for the end of the file. A 6-byte file gets 7 bytes and needs no growth; if it has
    // grown, 7 becomes 14.
    if (filled == bytes.size()) bytes.resize(std::min(bytes.size() * 2, kPreviewInputLimit + 1));
    const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return io_error();
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > kPreviewInputLimit) {
    return support::unexpected(PreviewReadError{PreviewReadError::Kind::GrewBeyondLimit, {}});
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace tarnwick::capture_store
