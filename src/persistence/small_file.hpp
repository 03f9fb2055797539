#pragma once
// Plain whole-file reads and writes for the small start-up files that are not written by
// atomic replacement, by name in the data folder held open (`folder`). A write never
// follows a symbolic link at the name.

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

support::Result<std::string, std::error_code> read_whole_file(int folder, const std::string& name);
std::error_code write_whole_file(int folder, const std::string& name, std::string_view bytes,
                                 PlainCreate create);

}  // namespace tarnwick::persistence
