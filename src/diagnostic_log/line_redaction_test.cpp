/*
 * Checks the redaction through tables of cases, each carrying a sentence that is printed when it
 * fails. Whole lines go through redact_line and file_line, while name_start and ends_segment are
 * also tested directly, since the other passes depend on their answers. Expected texts are exact,
 * so a change to the order of the passes or to a boundary rule can show up here.
 */
#include "src/diagnostic_log/line_redaction.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::diagnostic_log {
namespace {

constexpr std::string_view kStamp = "2026-03-01T09:15:02.123Z";  // 24 bytes
// Written out again because the constant in the implementation is local to its own file.
const std::string kEllipsis = "\xe2\x80\xa6";

TEST(RedactLine, ReplacesHomeAccountsImagesAndControls) {
  struct Case {
    const char* why;
    std::string home;
    std::string line;
    std::string stored;
  };
  // Several rows depend on more than one pass. "/Users/anna/x" is passed over by the home
  // "/Users/ann", because "a" ends no segment, and is then caught as an account. In the Desktop
  // row the account is replaced first, and the image name is then cut back to the last slash.
  const Case cases[] = {
      {"the home folder followed by a slash", "/Users/ann", "open /Users/ann/notes.txt failed",
       "open ~/notes.txt failed"},
      {"a longer account name only begins with the home's letters", "/Users/ann", "/Users/anna/x",
       "/Users/<user>/x"},
      {"the home folder at the end and before a quote", "/home/ann", "cd /home/ann; ls '/home/ann'",
       "cd ~; ls '~'"},
      {"a bare /Users/ is no account", "", "/Users/ and /Users//x", "/Users/ and /Users//x"},
      {"a one-byte home replaces nothing", "/", "/etc/hosts", "/etc/hosts"},
      {"other users' Linux homes are redacted too", "/home/ann", "/home/bob/x", "/home/<user>/x"},
      {"an account name ends at white space", "", "from /Users/bob now", "from /Users/<user> now"},
      {"a name from the last slash, blanks and all; case ignored; the full stop stays", "",
       "Saved /Users/bob/Desktop/Screen Shot 1.PNG.", "Saved /Users/<user>/Desktop/<image>."},
      {"a quoted name", "", "wrote 'My Shot.png'", "wrote '<image>'"},
      {"a name after a colon and a blank", "", "file: shot.gif", "file: <image>"},
      {"a line that is only a name", "", "x.png", "<image>"},
      {"an extension followed by a word character is another kind of file", "",
       "backup.png_old a.tiff.bak", "backup.png_old a.tiff.bak"},
      {"the longer extension matches once", "", "photo.jpeg", "<image>"},
      {"an extension right after a slash names nothing", "", "dir/.png", "dir/.png"},
      {"an extension right after an opening quote names nothing", "", "\".webp\"", "\".webp\""},
      {"an apostrophe inside a word opens no quotation", "", "don't keep a.heic",
       "don't keep <image>"},
      {"a closing quote of the previous name is not taken for an opening one", "",
       "'a.png' and 'b.gif'", "'<image>' and '<image>'"},
      {"curly quotes open a name", "", "saved \xe2\x80\x9cMy Shot.jpg\xe2\x80\x9d",
       "saved \xe2\x80\x9c<image>\xe2\x80\x9d"},
      {"a name after an equals sign", "", "path=shot.tiff done", "path=<image> done"},
      {"escape and DEL and a C1 control become marks; a tab stays", "", "a\x1b[0m\tb\x7f\xc2\x85",
       "a?[0m\tb??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_line(c.line, c.home), c.stored) << c.why;
  }
}

TEST(FileLine, StampsAndCutsToTheLineLimit) {
  struct Case {
    const char* why;
    std::string line;
    bool truncated;
    std::string body;
  };
  // Long enough to be cut twice: once as a body of its own and again after the stamp is added.
  const std::string long_ascii(2000, 'a');
  // 995 ASCII bytes then "é": the cut point falls inside the two-byte character.
  const std::string split_candidate = std::string(995, 'b') + "\xc3\xa9" + std::string(100, 'c');
  // The stamp and its blank take 25 bytes, so the body may reach byte 1021 after 996 of its own.
  // In the split row the "é" would fill bytes 1020 and 1021 and end at 1022, past the cut point,
  // so only the 995 bytes before it stay.
  const Case cases[] = {
      {"a plain line", "tarnwick: ready", false, "tarnwick: ready"},
      {"2000 ASCII characters keep their first 996", long_ascii, false,
       std::string(996, 'a') + kEllipsis},
      {"a cut never splits a character", split_candidate, false, std::string(995, 'b') + kEllipsis},
      {"a truncated line loses its partial last name", "copy /tmp/x/Screen Sho", true,
       "copy /tmp/x/" + kEllipsis},
      {"a truncated line without a path loses its last word", "wrote to scree", true,
       "wrote to " + kEllipsis},
  };
  for (const Case& c : cases) {
    // The empty home switches the home pass off, so these rows depend only on the stamp, the
    // dropped last name and the cut.
    const std::string stored = file_line(kStamp, c.line, "", c.truncated);
    EXPECT_EQ(stored, std::string(kStamp) + " " + c.body) << c.why;
    EXPECT_LE(stored.size(), kStoredLineLimit) << c.why;
  }
  // 24 + 1 + 996 + 3: a long ASCII line fills the limit exactly.
  EXPECT_EQ(file_line(kStamp, long_ascii, "", false).size(), 1024u);
}

TEST(NameStart, FindsWhereTheFinalNameBegins) {
  struct Case {
    const char* why;
    std::string segment;
    bool after_replacement;
    std::size_t start;
  };
  // The two rows with "' and 'b" differ only in the flag. With it the leading mark is skipped and
  // the apostrophe after the blank opens, giving 7; without it the first mark opens, giving 1.
  const Case cases[] = {
      {"after the last slash", "open /a/b c", false, 8},
      {"after an opening quote", "wrote \"My Sh", false, 7},
      {"an apostrophe first in the segment opens", "'x", false, 1},
      {"after the last separator and its blank", "a(b, c", false, 5},
      {"after the last blank", "one two", false, 4},
      {"leading closing marks skipped after a replacement", "' and 'b", true, 7},
      {"without a replacement, the first apostrophe opens", "' and 'b", false, 1},
      {"trailing blanks dropped first", "x: name  ", false, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_start(c.segment, c.after_replacement), c.start) << c.why;
  }
}

TEST(EndsSegment, CoversWhiteSpaceAndTheClosingPunctuation) {
  // The no-break space and the ideographic space stand for white space beyond ASCII.
  for (char32_t c : {U' ', U'\t', U'\u00a0', U'\u3000', U'/', U'"', U'\'', U')', U',', U':', U';',
                     U'>', U']', U'`', U'}'}) {
    EXPECT_TRUE(ends_segment(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Opening brackets, the full stop and the curly apostrophe must not end a segment, or the rest
  // of an account name holding one would stay in the log.
  for (char32_t c : {U'a', U'.', U'-', U'(', U'<', U'[', U'{', U'_', U'\u2019'}) {
    EXPECT_FALSE(ends_segment(c)) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace tarnwick::diagnostic_log
