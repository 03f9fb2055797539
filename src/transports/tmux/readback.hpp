#pragma once
// Whether a pane's read-back shows a pasted payload. The pane may show the payload as
// typed, wrapped over several rows with indented continuations, or (in some interactive
// programs) as a collapsed-paste placeholder. When the pane's content before the paste
// is known, the read-back must show the payload more often than it did before, so that
// a payload already on screen does not confirm a paste that never arrived.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::transports::tmux {

// True when every line of the payload occurs in the haystack in order, each found after
// the end of the previous one. A carriage return before a line feed belongs to the line
// break; a final line feed does not start another line; an empty line matches where the
// search stands without moving it.
bool lines_in_order(std::string_view haystack, std::string_view payload);

// The number of non-overlapping in-order occurrences of the payload's lines: each
// occurrence is searched from the end of the previous one. A payload whose lines are
// all empty occurs once.
std::size_t lines_in_order_count(std::string_view haystack, std::string_view payload);

// The rows of the text joined into one: the first row with trailing spaces and tabs
// removed, every later row with leading and trailing spaces and tabs removed.
std::string joined_rows(std::string_view text);

// The first line ("-S") of every capture a paste is judged by, so that the before-text
// and each read-back cover the same window: the visible screen and, above it, one line
// of history for each byte of the payload. Pasted text cannot take more rows than it
// has bytes (each new row holds at least one of them or follows one of its line feeds),
// so the window reaches back at least the pane's height plus the payload's rows from
// the bottom row. A copy of the payload that was on screen before the paste is still
// inside the window after the paste scrolled it up, and the count of copies rises by
// the one that arrived instead of staying level.
std::string readback_window_start(std::string_view payload);

// True when the read-back shows the payload (see the file comment).
bool readback_shows(std::string_view readback, std::string_view payload,
                    const std::optional<std::string>& before);

// The rest of the text after a run of one or more ASCII digits; none when the text does
// not start with a digit.
std::optional<std::string_view> skip_digits(std::string_view text);

// The placeholder "[Pasted text #N +K lines]" some programs show for a long paste.
struct CollapsedPaste {
  // How many placeholders with exactly `line_count` lines the text holds.
  static std::size_t count_in(std::uint64_t line_count, std::string_view text);
};

}  // namespace tarnwick::transports::tmux
