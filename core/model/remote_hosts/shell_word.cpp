/*
 * Leaves a word of harmless characters as it is and wraps any other in single quotes, inside which
 * a POSIX shell expands nothing.
 */
#include "core/model/remote_hosts/shell_word.hpp"

#include <algorithm>

namespace tarnwick::core {
namespace {

bool is_plain_byte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("._@%:+=,/-").find(c) != std::string_view::npos;
}

}  // namespace

std::string shell_word(std::string_view word) {
  if (!word.empty() && word.front() != '=' &&
      std::all_of(word.begin(), word.end(), is_plain_byte)) {
    return std::string(word);
  }
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again, so it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace tarnwick::core
