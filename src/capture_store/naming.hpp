#pragma once
// Names of new capture files: "capture-" and the capture instant's own wall-clock date
// and time ("%Y%m%d-%H%M%S-%3f") and ".png", with "-1" to "-99" before the extension when
// the name is taken; each tried in create-new mode so no file is ever overwritten.
// Blocking; any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/capture_store/io_error.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::capture_store {

// Why no capture file was created.
struct CaptureFileError {
  enum class Kind { UnparsableInstant, SequenceExhausted, Create };
  Kind kind = Kind::Create;
  std::string instant;         // UnparsableInstant
  std::string parse_error;     // UnparsableInstant: its cause
  std::uint32_t attempts = 0;  // SequenceExhausted: always 100
  std::string file_name;       // Create
  IoError create_error;        // Create: its cause

  std::string message() const;
};

struct CapturePath {
  std::filesystem::path path;  // the capture folder joined with the file name
  std::string file_name;       // what the index records
};

struct CreatedCaptureFile {
  CapturePath path;
  support::UniqueFd file;  // open for reading and writing, still empty
};

namespace naming {

inline constexpr std::uint32_t kNameAttempts = 100;

// "YYYYMMDD-HHMMSS-mmm" of an RFC 3339 text, read in the text's own offset; the parse
// error when the text is not RFC 3339.
support::Result<std::string, std::string> capture_stem(std::string_view instant);

// Creates the first free name for `instant` in `folder` (mode 0666 before the umask).
support::Result<CreatedCaptureFile, CaptureFileError> create_exclusive(
    const std::filesystem::path& folder, std::string_view instant);

}  // namespace naming

}  // namespace tarnwick::capture_store
