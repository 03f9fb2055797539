/*
 * Builds the display label of a parent from its kind, index and name, with the name cleaned so
 * that it cannot imitate the label's structure. Characters are blanked first, then white space is
 * collapsed, and only then is the length cut, so the limit counts what is shown.
 */
#include "src/transports/ghostty/parent_label.hpp"

#include <fmt/format.h>

#include "support/text.hpp"

namespace tarnwick::transports::ghostty {
namespace {

// Counts code points, not bytes, and leaves out the ellipsis, so a cut name has 81.
constexpr std::size_t kLabelNameScalars = 80;

// Controls, bidirectional marks, zero-width characters and the middle dots and bullets
// a title could use to pass for the label's own separators.
bool blanked_in_label(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xB7 || c == 0x61C || c == 0x200B ||
         c == 0x200E || c == 0x200F || c == 0x2022 || c == 0x2027 || (c >= 0x202A && c <= 0x202E) ||
         c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0x2219 || c == 0x22C5 || c == 0x30FB ||
         c == 0xFEFF;
}

}  // namespace

std::string parent_label(std::string_view kind, std::uint16_t index, std::string_view name) {
  std::u32string scalars = support::decode_utf8(name);
  for (char32_t& c : scalars) {
    // Replaced and not removed, so that "a•b" becomes "a b" and the words stay apart.
    if (blanked_in_label(c)) c = U' ';
  }
  std::u32string collapsed;
  bool pending_space = false;
  for (char32_t c : scalars) {
    if (support::is_white_space(c)) {
      // A space is written only once a later character follows, which drops leading and trailing
      // runs: "  a \t b " becomes "a b".
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed += U' ';
    pending_space = false;
    collapsed += c;
  }
  if (collapsed.size() > kLabelNameScalars) {
    collapsed.resize(kLabelNameScalars);
    collapsed += U'\u2026';
  }
  // A name of nothing but blanks leaves no dangling dash: kind "tab" and index 3 give "tab 3", and
  // with the name "build" they give "tab 3 — build".
  if (collapsed.empty()) return fmt::format("{} {}", kind, index);
  return fmt::format("{} {} \u2014 {}", kind, index, support::encode_utf8(collapsed));
}

}  // namespace tarnwick::transports::ghostty
