#pragma once
// The C++ translation unit that holds the page build in the executable: one function,
// named by the caller, that returns the AssetTable of the files (compressed), the hash of
// every script (every ".js" file) in the files' order and an empty per-page hash list.
// Used by the build step on one thread.

#include <string>
#include <vector>

#include "src/app_context/asset_build/page_build_output.hpp"
#include "support/result.hpp"

namespace tarnwick::app_context {

// `function` is a name in namespace tarnwick::app_context, declared by the caller.
support::Result<std::string, std::string> asset_table_source(const std::vector<PageFile>& files,
                                                             const std::string& function);

// Bytes as the contents of a C++ string literal: printable ASCII as it is (with '"' and
// '\' escaped), every other byte as a three-digit octal escape, which no following digit
// can extend.
std::string string_literal_body(std::string_view bytes);

}  // namespace tarnwick::app_context
