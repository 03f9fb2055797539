#pragma once
// Prompt request files: the request text of a Drop written into a new private file in
// the cache folder "drop-requests", whose path is then typed into the pane as one line;
// and the removal of those older than the retention. Both go through the cache deletion
// boundary. Blocking; concurrent calls are safe (names are random and created
// exclusively).

#include <cstdint>
#include <string>
#include <string_view>

#include "src/capture_store/deletion_boundary.hpp"
#include "src/capture_store/io_error.hpp"
#include "support/os_random.hpp"
#include "support/result.hpp"

namespace tarnwick::capture_store::prompt_files {

inline constexpr std::string_view kRequestsSubtree = "drop-requests";
inline constexpr int kNameDraws = 8;

// Writes `content` unchanged into a new file and returns its path, valid UTF-8 without a
// line break.
support::Result<std::string, IoError> create(
    const CacheDeletionBoundary& boundary, std::string_view content,
    const support::RandomSource& random = support::os_random);

// Removes the request files born more than `days` whole days before `now`; returns the
// number of problems met (files that stay for a reason other than their age).
std::uint64_t cleanup(const CacheDeletionBoundary& boundary, std::string_view now,
                      std::uint16_t days);

// Whether `name` is "request-", 16 hexadecimal digits of either case and ".txt".
bool is_request_file_name(std::string_view name);

}  // namespace tarnwick::capture_store::prompt_files
