#pragma once
// edit_context_image: moves or removes one image of the Drop in flight, in one core
// request that checks the drop id and the whole order the page showed together with the
// edit. Runs on a command thread.

#include <optional>

#include "core/model/context_bundles/context_bundle_edit_result.hpp"
#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

// The page's answer to the core's: null when applied, else the refusal; no answer is the
// core-offline error.
shell::CommandReply bundle_edit_reply(const std::optional<core::ContextBundleEditResult>& answer);

void register_edit_context_image(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
