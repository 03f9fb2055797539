/*
 * Reduces the outcome of a run to a yes or no and to one line of text for people.
 */
#include "src/exec/bounded.hpp"

#include <fmt/format.h>

#include "src/exec/first_line.hpp"

namespace tarnwick::exec {

bool Bounded::succeeded() const {
  const auto* exited = std::get_if<Exited>(&outcome);
  return exited != nullptr && exited->success;
}

std::optional<std::string> Bounded::failure_reason() const {
  if (const auto* exited = std::get_if<Exited>(&outcome)) {
    if (exited->success) return std::nullopt;
    std::string code = exited->code ? std::to_string(*exited->code) : "signal";
    return fmt::format("exit {}: {}", code, first_line(stderr));
  }
  if (std::holds_alternative<TimedOut>(outcome)) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return fmt::format("timed out after {}ms", ms);
  }
  // Left are the spawn and wait failures. For a failed wait, the program's own first error line
  // comes before the appended wait text.
  return first_line(stderr);
}

}  // namespace tarnwick::exec
