#pragma once
// Text as the system handles it: UTF-8 with replacement, Unicode white space and
// control characters, lower-casing and byte-order comparison.

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::support {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes UTF-8, replacing each maximal ill-formed subsequence with U+FFFD (the
// Unicode-recommended practice: "\xF0\x9F\x98" is one U+FFFD, "\xFF\xFE" is two).
std::u32string decode_utf8(std::string_view bytes);
// The same, re-encoded: valid UTF-8 in which every bad sequence became U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t scalar);
std::string encode_utf8(std::u32string_view scalars);

// The scalar at the front of non-empty `bytes` and how many bytes it takes; an
// ill-formed sequence gives U+FFFD and the length of its maximal subpart (at least 1).
struct Utf8Front {
  char32_t scalar;
  std::size_t length;
};
Utf8Front decode_utf8_front(std::string_view bytes);

// The number of Unicode scalar values in the text, counting each replaced sequence as one.
std::size_t scalar_count(std::string_view bytes);

// The Unicode White_Space property: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);
// Removes leading and trailing White_Space characters from valid UTF-8.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
// The words of valid UTF-8 text, split at White_Space characters; no empty words.
std::vector<std::string> white_space_words(std::string_view text);

// Letters and digits of every script (the Unicode alphanumeric property).
bool is_alphanumeric(char32_t c);

// Control characters: C0 (U+0000 to U+001F), DEL (U+007F) and C1 (U+0080 to U+009F).
bool is_c0_control(char32_t c);
bool is_c1_control(char32_t c);
bool is_control(char32_t c);

// A to Z become a to z; every other byte stays.
std::string ascii_lowercase(std::string_view text);
// Full Unicode lower-casing in the root locale (so "ΣΑΣ" becomes "σας" and "İ" two
// scalars). Invalid UTF-8 is replaced first.
std::string unicode_lowercase(std::string_view text);

// Compares by bytes, each taken as unsigned: "Z" < "a" < "\xC3\xA9".
std::strong_ordering compare_bytes(std::string_view a, std::string_view b);

}  // namespace tarnwick::support
