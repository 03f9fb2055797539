/*
 * Registers a command that reads its arguments first and returns an action, which makes the core
 * request when it is run. The core's optional answer then goes through bundle_edit_reply, which
 * turns it into null or an error for the page. Whether the edit is a move or a removal depends
 * only on whether a target index was given.
 */
#include "src/commands/edit_context_image.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/overloaded.hpp"
#include "src/commands/context_bundle.hpp"

namespace tarnwick::commands {

shell::CommandReply bundle_edit_reply(const std::optional<core::ContextBundleEditResult>& answer) {
  using Result = core::ContextBundleEditResult;
  using Kind = core::ContextBundleEditError::Kind;
  if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
  // The generic handler at the end takes whatever has no handler of its own, so an alternative
  // added to the result still compiles and is reported as a changed Drop.
  return std::visit(
      core::Overloaded{
          [](const Result::Applied&) { return shell::CommandReply::null(); },
          [](const Result::NotEditable&) {
            return shell::CommandReply::error(context_bundle::not_editable());
          },
          [](const Result::Refused& refused) {
            const bool keeps_one =
                refused.error.kind == Kind::Empty || refused.error.kind == Kind::NoAvailableItem;
            return shell::CommandReply::error(keeps_one ? context_bundle::keep_one()
                                                        : context_bundle::changed_drop());
          },
          // No Drop, another Drop, another order.
          [](const auto&) { return shell::CommandReply::error(context_bundle::changed_drop()); },
      },
      answer->value);
}

void register_edit_context_image(shell::CommandBodies& bodies) {
  bodies.add(
      "edit_context_image", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(std::string drop_id,
                            input.args.required<std::string>("expectedDropId"));
        TW_ASSIGN_OR_RETURN(std::vector<std::string> order,
                            input.args.required<std::vector<std::string>>("expectedOrder"));
        TW_ASSIGN_OR_RETURN(std::uint64_t from, input.args.required<std::uint64_t>("fromIndex"));
        TW_ASSIGN_OR_RETURN(std::optional<std::uint64_t> to,
                            input.args.optional<std::uint64_t>("toIndex"));
        core::ContextBundleEdit edit;
        // Tests presence, not the number, because 0 is a valid target: fromIndex 2 with toIndex 0
        // gives Move{2, 0}, while fromIndex 2 alone gives Remove{2}.
        if (to) {
          edit.value = core::ContextBundleEdit::Move{static_cast<std::size_t>(from),
                                                     static_cast<std::size_t>(*to)};
        } else {
          edit.value = core::ContextBundleEdit::Remove{static_cast<std::size_t>(from)};
        }
        // The action outlives this call, so it owns a copy of the core handle and the moved-in id
        // and order instead of referring to locals.
        return [core = *core, drop_id = std::move(drop_id), order = std::move(order), edit] {
          // The order is always given, so the core compares it with the bundle.
          return bundle_edit_reply(core.edit_context_bundle(drop_id, order, edit));
        };
      });
}

}  // namespace tarnwick::commands
