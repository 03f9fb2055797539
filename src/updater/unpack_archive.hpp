#pragma once
// Unpacking a verified update archive (one gzip-compressed tar holding "Tarnwick.app")
// under strict rules: only plain folders and regular files under "Tarnwick.app", each
// path once, within an entry count and a total declared size, every entry checked before
// anything of it is written. Blocking (decompression and file writes); calls share
// nothing, so different threads may unpack into different folders at once.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "src/updater/rejected.hpp"

namespace tarnwick::updater {

// How much one archive may hold: entries counted with the one being checked, sizes as
// the headers declare them before any data is read.
struct ArchiveLimits {
  std::uint64_t max_entries = 100'000;
  std::uint64_t max_total_size = std::uint64_t{1} << 30;  // 1 GiB, itself allowed
};

// The limits every update is unpacked under; tests pass small ones.
inline constexpr ArchiveLimits kArchiveLimits{};
static_assert(kArchiveLimits.max_entries == 100'000 &&
              kArchiveLimits.max_total_size == 1'073'741'824);

// The single top folder an update archive may contain.
inline constexpr std::string_view kBundleName = "Tarnwick.app";

// Unpacks `archive` into the existing folder `folder` (normally empty), creating
// missing parent folders. A symbolic link met inside the folder on the way to a target
// is refused ("Updater path escaped inspection."); links on the way to the folder itself
// are resolved first. Files get their permission bits without set-user-id,
// set-group-id and sticky bits, and their modification times; no owners and no extended
// attributes. On a refusal the entries before the refused one stay written: the caller
// owns the folder and removes it. Refusals, in the order they can arise: "Invalid
// updater archive.", "Empty updater archive.", "Invalid updater entry.", "Invalid updater
// path.", "Unsafe or ambiguous updater path.", "Updater links and special files are
// refused.", "Updater archive is too large.", "Cannot inspect updater archive.",
// "Updater path escaped inspection.".
Verified<> unpack_archive(std::string_view archive, const std::filesystem::path& folder,
                          const ArchiveLimits& limits = kArchiveLimits);

}  // namespace tarnwick::updater
