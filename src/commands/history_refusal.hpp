#pragma once
// The refusals of the Recent Drops commands: a pair of sentences of category capture,
// and the two pairs more than one of those commands gives. Plain values; any thread.

#include <string>

#include "src/shell/app_error.hpp"

namespace tarnwick::commands::history {

shell::AppError refusal(std::string message, std::string user_action);

// The Drop the page named is not (any more) in the history.
shell::AppError no_longer_listed();
// The capture store could not be asked about the Drop's images.
shell::AppError images_not_checked();

}  // namespace tarnwick::commands::history
