#include "src/exec/first_line.hpp"

#include "support/text.hpp"

namespace tarnwick::exec {

std::string first_line(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Trimming also drops the carriage return of a CR LF line break.
    std::string_view trimmed = support::trim_white_space(text.substr(0, end));
    if (!trimmed.empty()) return std::string(trimmed);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace tarnwick::exec
