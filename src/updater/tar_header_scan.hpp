#pragma once
// A light pass over the raw 512-byte headers of a gzip-compressed tar stream, for what
// the tar reader hides: it hands back a contiguous file or a GNU sparse file as a
// regular file, and it consumes a global extended header (and other odd headers)
// without handing back an entry at all. The unpacker holds each entry it is given
// against these raw headers. Blocking (decompresses the whole stream); safe on any
// thread.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::updater {

// One header that is not a long-name record ('L', 'K') or per-entry extended header
// ('x'): those belong to the header after them and are not listed.
struct RawTarHeader {
  std::uint64_t offset = 0;  // of the header block in the decompressed stream
  char type_flag = 0;
};

// The listed headers in stream order, up to the archive's end (an all-zero block, the
// end of the data, or a block whose checksum does not hold). The pass stops early,
// after listing it, at the first header whose type is neither a regular file (NUL, '0')
// nor a directory ('5'), since no entry after that one is ever unpacked; and after
// `max_headers` headers, or at anything it cannot follow. An entry the tar reader
// returns past the end of the list therefore has no raw header to be held against.
std::vector<RawTarHeader> scan_tar_headers(std::string_view archive, std::uint64_t max_headers);

// Whether a header type flag stands for a regular file or a directory.
inline bool is_plain_type_flag(char type_flag) {
  return type_flag == '\0' || type_flag == '0' || type_flag == '5';
}

}  // namespace tarnwick::updater
