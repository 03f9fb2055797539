/*
 * Searches from the end, so earlier markers are skipped; the result is a view into output and must
 * not outlive its buffer.
 */
#include "src/transports/ssh/framed_answer.hpp"

namespace tarnwick::transports::ssh {

std::optional<std::string_view> framed_answer(std::string_view output) {
  const auto marker = output.rfind(kAnswerMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  return output.substr(marker + kAnswerMarker.size());
}

}  // namespace tarnwick::transports::ssh
