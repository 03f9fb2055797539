#pragma once
// Swaps two folders in one step, so that a reader of either path sees the old folder or
// the new one, never a missing or half-written one. Both must exist on the same file
// system. Blocking (one system call); safe on any thread.

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace tarnwick::platform {

// An error text naming the system's reason when the swap did not happen.
support::Result<void, std::string> exchange_folders(const std::filesystem::path& first,
                                                    const std::filesystem::path& second);

}  // namespace tarnwick::platform
