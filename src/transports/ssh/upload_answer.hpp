#pragma once
// The answer of the remote upload script for one staged file: how the file was checked
// and where it lies on the host. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::transports::ssh {

struct UploadAnswer {
  std::string path;
  bool size_only = false;
  bool operator==(const UploadAnswer&) const = default;
};

// The upload script's answer after its marker line: exactly two lines, "sha256" or
// "size_only", then an absolute path without control characters that ends in the staging
// area with this folder and file name. None for anything else.
std::optional<UploadAnswer> parse_upload(std::string_view output, std::string_view folder,
                                         std::string_view file_name);

}  // namespace tarnwick::transports::ssh
