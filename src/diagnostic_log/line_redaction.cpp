/*
 * Turns a captured line into the text to store through a chain of passes, each working on the
 * whole result of the one before. Home folders and account names are found by searching for path
 * text and checking where the segment ends. Image names are found from their extension, and
 * name_start then works out where the name before it begins. Positions are byte indexes, but text
 * is walked a whole UTF-8 character at a time.
 */
#include "src/diagnostic_log/line_redaction.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "support/text.hpp"

namespace tarnwick::diagnostic_log {
namespace {

// Three bytes in UTF-8, which puts the cut point at 1024 - 3 = 1021.
constexpr std::string_view kEllipsis = "\xe2\x80\xa6";
// Room for the ellipsis inside the limit.
constexpr std::size_t kCutAt = kStoredLineLimit - kEllipsis.size();

// Must be lower case, because they are searched for in a lowercased copy of the line.
constexpr std::array<std::string_view, 7> kImageExtensions = {".png",  ".jpg",  ".jpeg", ".gif",
                                                              ".heic", ".tiff", ".webp"};
// Folders whose next component is an account name: macOS and Linux homes.
constexpr std::array<std::string_view, 2> kAccountParents = {"/Users/", "/home/"};

bool is_alphanumeric(char32_t c) {
  if (c < 0x80)
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  return support::is_alphanumeric(c);
}

// Kept apart from the quotation marks because these also occur inside words; name_start decides
// from the character before.
bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\uFF07'; }

bool is_quotation_mark(char32_t c) {
  switch (c) {
    case U'"':
    case U'`':
    case U'\u201C':
    case U'\u201D':
    case U'\u201E':
    case U'\u201F':
    case U'\u2018':
    case U'\u201A':
    case U'\u201B':
    case U'\u2039':
    case U'\u203A':
    case U'\u00AB':
    case U'\u00BB':
    case U'\u300C':
    case U'\u300D':
    case U'\u300E':
    case U'\u300F':
    case U'\u301D':
    case U'\u301E':
    case U'\u301F':
    case U'\uFF02':
      return true;
    default:
      return false;
  }
}

// Neither the slash nor the blank is here: name_start handles the slash before these and the blank
// after them.
bool is_name_separator(char32_t c) {
  switch (c) {
    case U'(':
    case U'[':
    case U'{':
    case U'<':
    case U'=':
    case U',':
    case U':':
    case U';':
    case U'\t':
      return true;
    default:
      return false;
  }
}

// What an earlier replacement may leave in front of the next segment: the closing mark
// of its own quotation, or the punctuation ending its sentence.
bool is_skipped_after_replacement(char32_t c) {
  return is_quotation_mark(c) || is_apostrophe(c) || c == U'!' || c == U'.' || c == U'?';
}

// `at` must be below the text's size. Callers advance by the returned length, so their loops end
// only if it is never zero.
support::Utf8Front scalar_at(std::string_view text, std::size_t at) {
  // Most of what programs write is ASCII.
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return {byte, 1};
  return support::decode_utf8_front(text.substr(at));
}

// The text cut back to a character boundary at or before the cut point, with "…".
std::string cut_to_limit(std::string text) {
  // A text of exactly 1024 bytes is kept whole; the ellipsis needs room only when something is
  // dropped.
  if (text.size() <= kStoredLineLimit) return text;
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = at + scalar_at(text, at).length;
    // A character may end at byte 1021 but not beyond it, so the result with its ellipsis is at
    // most 1024 bytes.
    if (next > kCutAt) break;
    end = at = next;
  }
  text.resize(end);
  text.append(kEllipsis);
  return text;
}

// True when the character at `at` ends the name or path before it (or the text ends).
bool segment_ends_at(std::string_view text, std::size_t at) {
  return at >= text.size() || ends_segment(scalar_at(text, at).scalar);
}

std::string replace_home(std::string_view text, std::string_view home) {
  // An empty home would be found at every position without the search moving on, and "/" would
  // match the slashes of unrelated paths.
  if (home.size() <= 1) return std::string(text);
  std::string out;
  std::size_t from = 0;
  for (std::size_t found = text.find(home); found != std::string_view::npos;
       found = text.find(home, from)) {
    const std::size_t after = found + home.size();
    out.append(text.substr(from, found - from));
    // A longer account name that merely begins with the home folder's letters stays.
    out.append(segment_ends_at(text, after) ? std::string_view("~") : home);
    from = after;
  }
  out.append(text.substr(from));
  return out;
}

std::string replace_account_names(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    std::size_t found = std::string_view::npos;
    std::size_t marker_size = 0;
    for (std::string_view parent : kAccountParents) {
      const std::size_t at = text.find(parent, from);
      // npos is the largest value, so a parent that is not found never wins; the nearest of the
      // two does.
      if (at < found) {
        found = at;
        marker_size = parent.size();
      }
    }
    if (found == std::string_view::npos) break;
    std::size_t run_end = found + marker_size;
    while (!segment_ends_at(text, run_end)) run_end += scalar_at(text, run_end).length;
    out.append(text.substr(from, found + marker_size - from));
    // An empty run, as in "/Users//x", gets no marker. The parent itself has been copied, so the
    // next search still starts further on.
    if (run_end > found + marker_size) out.append("<user>");
    from = run_end;
  }
  out.append(text.substr(from));
  return out;
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The byte range of one extension, its dot included and the end exclusive; ordered by position.
struct Occurrence {
  std::size_t start;
  std::size_t end;
  bool operator<(const Occurrence& other) const {
    return start != other.start ? start < other.start : end < other.end;
  }
};

std::vector<Occurrence> image_extension_occurrences(std::string_view text) {
  // The positions found here are used on the original text, so lowercasing must keep every byte in
  // its place.
  const std::string lower = support::ascii_lowercase(text);
  std::vector<Occurrence> found;
  for (std::string_view extension : kImageExtensions) {
    for (std::size_t at = lower.find(extension); at != std::string::npos;
         at = lower.find(extension, at + extension.size())) {
      // Dots are skipped only to see what follows: "a.PNG." matches, while in "a.png.jpg" only
      // ".jpg" does, and the name before it then takes in "a.png".
      std::size_t after = at + extension.size();
      while (after < lower.size() && lower[after] == '.') ++after;
      // "backup.png_old" and "a.tiff.bak" are other kinds of file.
      if (after < lower.size() && is_word_byte(lower[after])) continue;
      found.push_back({at, at + extension.size()});
    }
  }
  // Found extension by extension, but replace_images needs them from left to right.
  std::sort(found.begin(), found.end());
  return found;
}

std::string redact_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const support::Utf8Front front = scalar_at(text, at);
    // One mark per character, not per byte: the two bytes of U+0085 become a single "?".
    if (support::is_control(front.scalar) && front.scalar != U'\t') {
      out.push_back('?');
    } else {
      out.append(text.substr(at, front.length));
    }
    at += front.length;
  }
  return out;
}

}  // namespace

bool ends_segment(char32_t c) {
  switch (c) {
    case U'/':
    case U'"':
    case U'\'':
    case U')':
    case U',':
    case U':':
    case U';':
    case U'>':
    case U']':
    case U'`':
    case U'}':
      return true;
    default:
      return support::is_white_space(c);
  }
}

// Tries the strongest sign first: the last slash, then the first opening quotation mark, then the
// last separator or blank. A result equal to the segment's size means no name is there.
std::size_t name_start(std::string_view segment, bool after_replacement) {
  // Blanks after the slash belong to the name: "open /a/b c" gives 8, the index of "b".
  if (const std::size_t slash = segment.rfind('/'); slash != std::string_view::npos) {
    return slash + 1;
  }
  std::size_t at = 0;
  if (after_replacement) {
    while (at < segment.size()) {
      const support::Utf8Front front = scalar_at(segment, at);
      if (!is_skipped_after_replacement(front.scalar)) break;
      at += front.length;
    }
  }
  // An apostrophe inside a word, as in "don't", opens no quotation.
  bool after_alphanumeric = false;
  for (const std::size_t first = at; at < segment.size();) {
    const support::Utf8Front front = scalar_at(segment, at);
    const bool opens = is_quotation_mark(front.scalar) ||
                       (is_apostrophe(front.scalar) && (at == first || !after_alphanumeric));
    if (opens) return at + front.length;
    after_alphanumeric = is_alphanumeric(front.scalar);
    at += front.length;
  }
  // Without a slash or quotation the name is taken to be one word. In "a(b, c" the comma sets rest
  // to 4, and the blank after it moves the start to 5.
  std::size_t rest = 0;
  for (std::size_t i = 0; i < segment.size();) {
    const support::Utf8Front front = scalar_at(segment, i);
    i += front.length;
    if (is_name_separator(front.scalar)) rest = i;
  }
  // Blanks at the end must go first, or the last blank would lie behind the name and leave it out.
  const std::string_view tail = support::trim_white_space_end(segment.substr(rest));
  std::size_t after_space = std::string_view::npos;
  for (std::size_t i = 0; i < tail.size();) {
    const support::Utf8Front front = scalar_at(tail, i);
    i += front.length;
    if (support::is_white_space(front.scalar)) after_space = i;
  }
  if (after_space != std::string_view::npos) return rest + after_space;
  return rest + (tail.size() - support::trim_white_space_start(tail).size());
}

std::string replace_images(std::string_view text) {
  std::string out;
  std::size_t cursor = 0;
  for (const Occurrence& occurrence : image_extension_occurrences(text)) {
    if (occurrence.start < cursor) continue;
    // The segment starts at the cursor, so its index is shifted back. For "'a.png' and 'b.gif'"
    // the second segment is "' and 'b"; its start 7 plus cursor 6 gives 13, the "b".
    const std::size_t start =
        cursor + name_start(text.substr(cursor, occurrence.start - cursor), cursor != 0);
    // An extension right after a slash or an opening mark names nothing.
    if (start == occurrence.start) continue;
    out.append(text.substr(cursor, start - cursor));
    out.append("<image>");
    cursor = occurrence.end;
  }
  out.append(text.substr(cursor));
  return out;
}

// The order matters. The home folder goes first, since the account pass would rewrite its path and
// leave nothing to match. Controls go after the names, because some, such as U+0085, are also
// white space that ends a name. The cut comes last, so that it cannot remove an extension before
// its name is found.
std::string redact_line(std::string_view text, std::string_view home) {
  std::string redacted = replace_home(text, home);
  redacted = replace_account_names(redacted);
  redacted = replace_images(redacted);
  redacted = redact_controls(redacted);
  return cut_to_limit(std::move(redacted));
}

std::string file_line(std::string_view stamp, std::string_view line, std::string_view home,
                      bool truncated) {
  std::string stored(stamp);
  stored.push_back(' ');
  if (truncated) {
    // The reader cut the line: its last name may be cut too, and a cut name can reveal
    // what the whole one would have had replaced.
    stored.append(redact_line(line.substr(0, name_start(line, false)), home));
    stored.append(kEllipsis);
  } else {
    stored.append(redact_line(line, home));
  }
  // The body was limited without its stamp, so the whole is cut again. With a 24-byte stamp and a
  // blank, 1021 - 25 = 996 body bytes remain before the ellipsis.
  return cut_to_limit(std::move(stored));
}

}  // namespace tarnwick::diagnostic_log
