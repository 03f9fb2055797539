#pragma once
// Reading the screenshot query's output: results separated by NUL bytes, each a path
// optionally followed by the content-creation attribute. Pure functions.

#include <optional>
#include <string_view>
#include <vector>

#include "src/screenshot_discovery/screenshot_candidate.hpp"

namespace tarnwick::screenshot_discovery {

// One record per non-empty NUL-separated piece. A piece is cut at the last occurrence of
// "   kMDItemContentCreationDate = " (a path may contain that text itself); without it
// the whole piece is the path. The path's bytes are kept as they are.
std::vector<RawRecord> parse_records(std::string_view output);

// A date as "%Y-%m-%d %H:%M:%S %z" after trimming white space ("2026-03-05 13:07:09
// +0000"), as UTC; none for "(null)", text that is not UTF-8 or does not parse.
std::optional<support::WallInstant> parse_query_date(std::string_view text);

}  // namespace tarnwick::screenshot_discovery
