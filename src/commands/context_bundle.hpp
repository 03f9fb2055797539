#pragma once
// The refusals of the context-bundle edits, shared by edit_context_image and
// add_context_capture: the Drop (or its image order) changed, the Drop no longer takes
// edits, one available image must stay. Plain values; any thread.

#include "src/shell/app_error.hpp"

namespace tarnwick::commands::context_bundle {

shell::AppError changed_drop();
shell::AppError not_editable();
shell::AppError keep_one();
shell::AppError capture_busy();

}  // namespace tarnwick::commands::context_bundle
