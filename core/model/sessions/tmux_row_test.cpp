// Rows of tmux format output, as every release prints them.
#include "core/model/sessions/tmux_row.hpp"

#include <gtest/gtest.h>

#include <array>

namespace tarnwick::core {
namespace {

constexpr std::array<TmuxRowField, 4> kRow = {{
    {TmuxRowField::Kind::Word, "pane"},
    {TmuxRowField::Kind::Plain, "pane_id"},
    {TmuxRowField::Kind::Text, "pane_current_path"},
    {TmuxRowField::Kind::Plain, "pane_pid"},
}};

// What the four substitutions of a text field leave of a value, inside tmux.
std::string escaped_by_tmux(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '~':
        out += "~7E";
        break;
      case '\\':
        out += "~5C";
        break;
      case '|':
        out += "~7C";
        break;
      case '\n':
        out += "~0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// How tmux 3.5 prints what it will not show as it is: the usual control characters as a
// letter, every other control character and each byte that is not UTF-8 as three octal
// digits (a valid UTF-8 sequence, C1 controls among them, stays).
std::string printed_by_3_5(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0xc2 && byte <= 0xdf && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    static constexpr std::string_view kLetters = "abtnvfr";
    if (byte >= 7 && byte <= 13 && byte != 9) {
      out += '\\';
      out += kLetters[byte - 7];
    } else if (byte == 9 || (byte >= 0x20 && byte < 0x7f)) {
      out += static_cast<char>(byte);
    } else {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      out += octal;
    }
  }
  return out;
}

TEST(TmuxRow, TheFormatEscapesOnlyTextFields) {
  EXPECT_EQ(tmux_row_format(kRow),
            "pane|#{pane_id}|#{s/~/~7E/;s/[\\]/~5C/;s/[|]/~7C/;s/\n/~0A/:pane_current_path}|"
            "#{pane_pid}");
}

TEST(TmuxRow, ATextValueComesBackExactlyFromEveryWayOfPrintingIt) {
  const std::string values[] = {
      "/home/me/work",
      "",
      "100~7E sure",   // an escape of ours, as a value
      "50% %b %%",     // what strftime would take for conversions
      "a|b||c",        // separators
      "C:\\dir\\001",  // backslashes, one before digits
      "two\nlines\n",  // line feeds, one at the end
      std::string("nul-free \x01\x07\x08\t\x0b\x0c\r\x1b\x1e\x1f\x7f end"),  // controls
      "caf\xc3\xa9 \xc2\x85 \xe9 \xff",  // UTF-8, a C1 control, bytes that are not UTF-8
      "ends with a carriage return\r",
  };
  for (const std::string& value : values) {
    const std::string escaped = escaped_by_tmux(value);
    // 3.1, 3.3 and 3.8 print the escaped value as it is; 3.5 escapes some bytes again.
    for (const std::string& printed : {escaped, printed_by_3_5(escaped)}) {
      auto fields = read_tmux_row("pane|%3|" + printed + "|42", kRow);
      ASSERT_TRUE(fields.has_value()) << printed;
      EXPECT_EQ(*fields, (std::vector<std::string>{"pane", "%3", value, "42"})) << printed;
    }
  }
}

// Adapters that read a pane some other way hand their readings on in a row's form.
TEST(TmuxRow, ALineMadeForValuesReadsBackAsThoseValues) {
  const std::vector<std::string> values = {"pane", "%3", "a|b~7C\\q\nc%", "42"};
  const std::string line = tmux_row_line(kRow, values);
  EXPECT_EQ(line, "pane|%3|a~7Cb~7E7C~5Cq~0Ac%|42");
  EXPECT_EQ(read_tmux_row(line, kRow), values);
}

TEST(TmuxRow, LinesThatAreNotRowsOfTheFormatSayWhy) {
  struct Case {
    std::string line;
    TmuxRowFault fault;
  };
  const Case cases[] = {
      {"Welcome to the host", TmuxRowFault::OtherRow},  // a login banner
      {"client|1|%3|/x|42", TmuxRowFault::OtherRow},    // another kind of row
      {"pane|%3|/x", TmuxRowFault::FieldCount},         // a field short
      {"pane|%3|/x|42|9", TmuxRowFault::FieldCount},    // a field over
      // A separator that reached the output unescaped: a tmux that did not apply the
      // substitutions.
      {"pane|%3|/a|b|42", TmuxRowFault::FieldCount},
      // Escapes no release prints for these formats.
      {"pane|%3|/x\\q|42", TmuxRowFault::Escape},
      {"pane|%3|/x\\48|42", TmuxRowFault::Escape},   // not three octal digits
      {"pane|%3|/x\\777|42", TmuxRowFault::Escape},  // not a byte
      {"pane|%3|/x\\|42", TmuxRowFault::Escape},
      {"pane|%3|/x~2|42", TmuxRowFault::Escape},  // a cut escape of ours
      {"pane|%3|/x~zz|42", TmuxRowFault::Escape},
      {"pane|%3\\001|/x|42", TmuxRowFault::Escape},  // a plain value never needs one
  };
  for (const Case& c : cases) {
    auto fields = read_tmux_row(c.line, kRow);
    ASSERT_FALSE(fields.has_value()) << c.line;
    EXPECT_EQ(fields.error(), c.fault) << c.line;
  }
}

TEST(TmuxRow, OutputLinesKeepEverythingButTheLineFeeds) {
  EXPECT_EQ(tmux_output_lines("a\r\n\nb"), (std::vector<std::string_view>{"a\r", "", "b"}));
  EXPECT_EQ(tmux_output_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(tmux_output_lines("").empty());
}

}  // namespace
}  // namespace tarnwick::core
