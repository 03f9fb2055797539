#pragma once
// The reader's loop over the standard-error pipe: every byte read is echoed unchanged,
// then cut into lines (each at most 4096 bytes, the rest dropped and the line marked
// truncated) that are handed to the per-line step. Runs on the reader thread until the
// pipe ends.

#include <cstddef>
#include <functional>
#include <string_view>

#include "support/unique_fd.hpp"

namespace tarnwick::diagnostic_log {

inline constexpr std::size_t kLineBufferBytes = 4096;

// One line's bytes, without the line feed, and whether bytes past the buffer were
// dropped.
using LineStep = std::function<void(std::string_view bytes, bool truncated)>;

// Reads `source` in 8 KiB chunks until it ends or fails (an interrupted read is
// retried), writes each chunk to `echo` (errors ignored) and steps through its lines;
// a final line without a line feed is stepped too. Closes `source`.
void pump(support::UniqueFd source, int echo, const LineStep& step);

}  // namespace tarnwick::diagnostic_log
