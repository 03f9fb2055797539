#pragma once
// The entries of a folder that another program fills, in a fixed order. Blocking (file
// system); call it from any thread.

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::agents {

// The full paths of the folder's entries whose names are valid UTF-8 and do not begin
// with ".", ascending by support::compare_paths. A folder that is missing or cannot be
// listed gives an empty list.
std::vector<std::string> sorted_children(const std::filesystem::path& folder);

}  // namespace tarnwick::agents
