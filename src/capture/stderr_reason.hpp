#pragma once
// The line of a tool's standard error that the log shows: the first non-empty line,
// trimmed, at most 200 characters. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::capture {

// `text` is valid UTF-8. A longer line keeps its first 200 Unicode scalar values and
// gets "…" after them.
std::optional<std::string> stderr_reason(std::string_view text);

}  // namespace tarnwick::capture
