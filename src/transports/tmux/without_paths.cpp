/*
 * Splits a text into words at white space and passes each through masked, which hides a path but
 * keeps the punctuation around it. Text is handled as Unicode scalars for trimming and as UTF-8
 * for replacing.
 */
#include "src/transports/tmux/without_paths.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace tarnwick::transports::tmux {
namespace {

bool trimmed_from_core(char32_t c) {
  constexpr std::u32string_view kPunctuation = U"()[],;:\"";
  return c <= 32 || c > 126 || kPunctuation.find(c) != std::u32string_view::npos;
}

std::string masked(const std::string& word) {
  std::u32string scalars = support::decode_utf8(word);
  auto first = std::find_if_not(scalars.begin(), scalars.end(), trimmed_from_core);
  // The backward search stops at first, so a word made up of trimmed characters, such as "((",
  // gives an empty core and is returned unchanged below.
  auto last =
      std::find_if_not(scalars.rbegin(), std::make_reverse_iterator(first), trimmed_from_core)
          .base();
  // Keeps a lone "/" readable, as in "a / b".
  if (last - first <= 1) return word;
  std::u32string core_scalars(first, last);
  if (core_scalars.find(U'/') == std::u32string::npos) return word;
  std::string core = support::encode_utf8(core_scalars);
  std::string out;
  std::size_t from = 0;
  for (auto at = word.find(core); at != std::string::npos; at = word.find(core, from)) {
    out.append(word, from, at - from);
    out += "<path>";
    from = at + core.size();
  }
  out.append(word, from);
  return out;
}

}  // namespace

std::string without_paths(std::string_view text) {
  std::string valid = support::to_valid_utf8(text);
  std::u32string scalars = support::decode_utf8(valid);
  std::string out;
  std::u32string word;
  auto flush = [&] {
    if (word.empty()) return;
    // The space goes before each word but the first, so outer and repeated white space vanishes.
    if (!out.empty()) out += ' ';
    out += masked(support::encode_utf8(word));
    word.clear();
  };
  for (char32_t c : scalars) {
    if (support::is_white_space(c)) {
      flush();
    } else {
      word.push_back(c);
    }
  }
  // The last word may have no white space after it and would otherwise be lost.
  flush();
  return out;
}

}  // namespace tarnwick::transports::tmux
