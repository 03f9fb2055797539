/*
 * Builds a paste request only when the line breaks in its text suit the kind of paste, and
 * otherwise returns the matching PromptShapeProblem.
 */
#include "core/actor/drop/injection_request.hpp"

namespace tarnwick::core {

support::Result<InjectionRequest, PromptShapeProblem> InjectionRequest::make(SessionKey target,
                                                                             std::string text) {
  if (text.find_first_of("\n\r") != std::string::npos) {
    return support::unexpected(PromptShapeProblem::MultiLine);
  }
  return InjectionRequest{std::move(target), std::move(text)};
}

support::Result<InjectionRequest, PromptShapeProblem> InjectionRequest::with_bracketed_paste(
    SessionKey target, std::string text) {
  // Line feeds pass here: "a\nb" is accepted, while "a\r\nb" is refused for its carriage return.
  if (text.find('\r') != std::string::npos) {
    return support::unexpected(PromptShapeProblem::CarriageReturn);
  }
  return InjectionRequest{std::move(target), std::move(text)};
}

}  // namespace tarnwick::core
