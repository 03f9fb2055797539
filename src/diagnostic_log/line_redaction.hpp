#pragma once
// What a line of standard error becomes in the diagnostic log: a time stamp, then the
// line with the user's home folder, account names and image file names replaced by
// markers and control characters made visible, never longer than 1024 bytes. Pure
// functions of their arguments; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::diagnostic_log {

// No stored line is longer than this many bytes.
inline constexpr std::size_t kStoredLineLimit = 1024;

// The text to store for one captured line (decoded, without its line end): `stamp`, a
// blank and the redacted line. `truncated` says the reader kept only the front of the
// line; the possibly cut name at its end is then dropped and the body ends with "…".
std::string file_line(std::string_view stamp, std::string_view line, std::string_view home,
                      bool truncated);

// The line with the home folder as "~", account names after "/Users/" and "/home/" as
// "<user>", image file names as "<image>" and control characters other than tab as "?",
// cut to the line limit.
std::string redact_line(std::string_view text, std::string_view home);

// The text with each image file name (one of seven extensions, any ASCII case) and the
// name before it replaced by "<image>"; dots after the extension stay.
std::string replace_images(std::string_view text);

// The byte index in `segment` where the file name that ends it begins. After an earlier
// replacement, closing quotation marks and sentence punctuation left at the front of the
// segment are not taken for the start of a quotation.
std::size_t name_start(std::string_view segment, bool after_replacement);

// True for the characters that end a path segment or an account name: Unicode white
// space and / " ' ) , : ; > ] ` }.
bool ends_segment(char32_t c);

}  // namespace tarnwick::diagnostic_log
