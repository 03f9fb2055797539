/*
 * Builds the refusals of the bundle edits, each a category, a message and a next step for the
 * user. The tests compare replies with these same functions, so a change of wording here reaches
 * both sides.
 */
#include "src/commands/context_bundle.hpp"

namespace tarnwick::commands::context_bundle {

// Also the answer when no Drop is in flight, when an index lies outside the bundle and when a move
// would leave the image where it is.
shell::AppError changed_drop() {
  return {shell::AppErrorCategory::Routing,
          "The Drop or image order changed before this request could be applied.",
          "Check the current images and try again."};
}

shell::AppError not_editable() {
  return {shell::AppErrorCategory::Routing, "This Drop has started delivery and cannot be edited.",
          "Finish or cancel delivery before adding or editing images."};
}

shell::AppError keep_one() {
  return {shell::AppErrorCategory::Routing, "Keep at least one available image in this Drop.",
          "Use Add to capture another image before removing this one."};
}

shell::AppError capture_busy() {
  return {shell::AppErrorCategory::Capture,
          "Capture is unavailable or another capture is already in progress.",
          "Finish the current capture, then try Add again."};
}

}  // namespace tarnwick::commands::context_bundle
