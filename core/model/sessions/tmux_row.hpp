#pragma once
// One line of tmux format output ("-F" of a list command, "display-message -p") that every
// tmux release prints as it was sent, and the reader that gets its fields back exactly.
//
// Fields are joined by '|'. A field that may hold any text (a name, title, path or
// command) is escaped by tmux itself as it prints it, through "s/" modifiers: '~' becomes
// "~7E", '\' "~5C", '|' "~7C" and a line feed "~0A" (no '%', which "display-message" would
// take for a time conversion). So no field holds a separator, a line
// feed or a backslash of its own, and a release that prints some bytes as backslash
// escapes instead (tmux 3.5 writes "\001" for byte 1, "\r" for a carriage return and
// "\351" for a byte that is not UTF-8) is read back to the same bytes as one that prints
// them raw. Pure functions; any thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tarnwick::core {

inline constexpr char kTmuxRowSeparator = '|';

struct TmuxRowField {
  enum class Kind {
    Word,   // a fixed word printed as it is, such as the row's kind
    Plain,  // a variable whose value never holds a separator: an id, number or version
    Text,   // a variable whose value may hold any text
  };
  Kind kind = Kind::Plain;
  std::string_view name;  // the word, or the variable's name ("pane_id")
};

// The "-F" format that prints the fields in order.
std::string tmux_row_format(std::span<const TmuxRowField> fields);

// Why a line is not a row of the given fields.
enum class TmuxRowFault {
  OtherRow,    // its leading words are not the row's: another kind of line
  FieldCount,  // it has another number of fields
  Escape,      // a field holds an escape that no tmux release prints for these formats
};

// The fields of `line` (without its line feed) read as the given fields print them:
// words and plain values as printed, text values with their escapes undone. Bytes are
// given back as they were; invalid UTF-8 is the caller's to replace.
support::Result<std::vector<std::string>, TmuxRowFault> read_tmux_row(
    std::string_view line, std::span<const TmuxRowField> fields);

// The line (without its line feed) a tmux that prints every byte as it is would print for
// these values of the fields: what an adapter that reads a pane some other way hands to a
// reader of tmux rows. `values` has one value per field; a word's value is the word.
std::string tmux_row_line(std::span<const TmuxRowField> fields,
                          std::span<const std::string> values);

// The lines of tmux's output, cut at line feeds: a last line without a line feed counts,
// the empty remainder after a final one does not. A carriage return stays: it can only be
// the end of a text field as a release that prints it raw prints it.
std::vector<std::string_view> tmux_output_lines(std::string_view output);

}  // namespace tarnwick::core
