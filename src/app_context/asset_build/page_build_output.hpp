#pragma once
// The page build's output folder as the build step takes it in: every file, in sorted
// path order so that the embedded table and its script hashes come out the same from
// the same pages. The folder counts only when the page build finished (its stamp file is
// there), no page holds inline script or style, and every file a page names is among
// the files. Used by the build step on one thread.

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tarnwick::app_context {

struct PageFile {
  std::string path;  // relative to the folder, with a leading "/": "/assets/app-1a2b3c4d.js"
  std::string bytes;
};

// The files of `folder` but the stamp file `stamp_name` (and any other name beginning
// with "."). An error says what is wrong in a sentence that names the file.
support::Result<std::vector<PageFile>, std::string> read_page_build(
    const std::filesystem::path& folder, const std::string& stamp_name);

}  // namespace tarnwick::app_context
