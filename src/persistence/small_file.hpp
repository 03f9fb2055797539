#pragma once
// Plain whole-file reads and writes for the small start-up files that are not written by
// atomic replacement. A write never follows a symbolic link at the final path component.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "support/result.hpp"

namespace tarnwick::persistence {

// How a plain write opens its file.
enum class PlainCreate {
  Truncate,  // create, or truncate an existing file
  New,       // create; fail when the name is taken
};

support::Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                                 PlainCreate create);

}  // namespace tarnwick::persistence
