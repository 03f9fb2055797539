/*
 * Decodes, repairs, measures, trims and compares UTF-8 text. Decoding rests on decode_one, which
 * takes one scalar or one ill-formed piece from the front; for_each_scalar repeats it until the
 * bytes run out, and the counting, validating and repairing functions differ only in what they do
 * with each piece. Bad input thus never fails but turns into U+FFFD. Lower-casing beyond ASCII and
 * the alphanumeric test are left to ICU. The trimming functions return views into the caller's
 * bytes, which must outlive them.
 */
#include "support/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::support {
namespace {

// `valid` separates a replaced sequence from a genuine U+FFFD in the input, as both give the same
// scalar.
struct Decoded {
  char32_t scalar;
  std::size_t length;
  bool valid = true;
};

// Decodes one scalar at the front of `bytes`. On an ill-formed sequence returns U+FFFD
// and the length of its maximal subpart (at least one byte).
Decoded decode_one(std::string_view bytes) {
  // char may be signed, which would make bytes from 0x80 up negative and break the range tests.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};

  std::size_t length;
  char32_t scalar;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the last branch as
  // single bad bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    scalar = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    scalar = b0 & 0x0F;
    // A smaller second byte would encode a value below 0x800 in three bytes. For E0 80 AF the 80
    // is refused, E0 is replaced alone, and 80 and AF then fail one by one: three replacements.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    scalar = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {kReplacementCharacter, i, false};
    unsigned char b = byte(i);
    unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    // `i` counts the bytes accepted so far. The offending byte is not consumed and starts the next
    // decode: E2 82 'x' gives one replacement of length 2, then x.
    if (b < min || b > max) return {kReplacementCharacter, i, false};
    // Each continuation byte adds six bits: E2 80 A6 goes 0x2, 0x80, 0x2026.
    scalar = (scalar << 6) | (b & 0x3F);
  }
  return {scalar, length};
}

template <typename Visit>
void for_each_scalar(std::string_view bytes, Visit visit) {
  // Ends because decode_one consumes at least one byte, even of bad input.
  while (!bytes.empty()) {
    Decoded d = decode_one(bytes);
    visit(d);
    bytes.remove_prefix(d.length);
  }
}

}  // namespace

Utf8Front decode_utf8_front(std::string_view bytes) {
  const Decoded d = decode_one(bytes);
  return {d.scalar, d.length};
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  for_each_scalar(bytes, [&](const Decoded& d) { out.push_back(d.scalar); });
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // U+1F600 becomes F0 9F 98 80: the top three bits, then three groups of six.
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) append_utf8(out, c);
  return out;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // A replacement takes three bytes and may stand for a single one, so the output can outgrow the
  // input. The 8 is only slack; the string still grows when needed.
  out.reserve(bytes.size() + 8);
  for_each_scalar(bytes, [&](const Decoded& d) { append_utf8(out, d.scalar); });
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  bool valid = true;
  // Looks at the flag, not the scalar, so an encoded U+FFFD counts as valid.
  for_each_scalar(bytes, [&](const Decoded& d) { valid = valid && d.valid; });
  return valid;
}

std::size_t scalar_count(std::string_view bytes) {
  std::size_t count = 0;
  for_each_scalar(bytes, [&](const Decoded&) { ++count; });
  return count;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::vector<std::string> white_space_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char32_t c : decode_utf8(text)) {
    if (is_white_space(c)) {
      // A run of white space meets an empty word and adds nothing. The clear() is needed because a
      // moved-from string has unspecified content.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      append_utf8(word, c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string_view trim_white_space_start(std::string_view text) {
  while (!text.empty()) {
    Decoded d = decode_one(text);
    if (!is_white_space(d.scalar)) break;
    text.remove_prefix(d.length);
  }
  return text;
}

std::string_view trim_white_space_end(std::string_view text) {
  // Walk forward and remember where the last non-white-space scalar ended, so that the
  // result never splits a multi-byte sequence.
  std::size_t end = 0, offset = 0;
  // For "  a" followed by U+3000 the offset goes 1, 2, 3, 6 while `end` stays at 3. Text of white
  // space only leaves `end` at 0 and gives an empty view.
  for_each_scalar(text, [&](const Decoded& d) {
    offset += d.length;
    if (!is_white_space(d.scalar)) end = offset;
  });
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

bool is_alphanumeric(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }

bool is_c0_control(char32_t c) { return c <= 0x1F; }
bool is_c1_control(char32_t c) { return c >= 0x80 && c <= 0x9F; }
bool is_control(char32_t c) { return is_c0_control(c) || c == 0x7F || is_c1_control(c); }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte sequences are all 0x80 or above, so they pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string unicode_lowercase(std::string_view text) {
  std::string valid = to_valid_utf8(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(valid);
  // Naming the root locale keeps the result independent of the process's default; Turkish rules
  // would turn "I" into a dotless ı. The whole string is converted at once because the form of a
  // final sigma depends on its neighbours.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  // An empty view may hold a null pointer, which memcmp must not be given even for length 0.
  int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  // With an equal common part the shorter text comes first: "a" before "ab".
  return a.size() <=> b.size();
}

}  // namespace tarnwick::support
