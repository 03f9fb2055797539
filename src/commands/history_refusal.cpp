/*
 * Builds the refusals as errors of one category; the two fixed pairs go through the same helper,
 * so the category is set in a single place.
 */
#include "src/commands/history_refusal.hpp"

namespace tarnwick::commands::history {

shell::AppError refusal(std::string message, std::string user_action) {
  return shell::AppError{shell::AppErrorCategory::Capture, std::move(message),
                         std::move(user_action)};
}

shell::AppError no_longer_listed() {
  return refusal("This Drop is no longer in Recent Drops.", "Choose a Drop from the updated list.");
}

shell::AppError images_not_checked() {
  return refusal("Tarnwick did not resend: it could not check this Drop's images.",
                 "Restart Tarnwick, then try Resend again.");
}

}  // namespace tarnwick::commands::history
