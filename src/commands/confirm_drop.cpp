/*
 * Checks that a paused Drop's images still resolve, then lets the core confirm or refuse it. The
 * action takes one snapshot, matches the confirmation id against the active Drop, looks its
 * captures up in the store, and sends the core exactly one request: a refusal naming the first bad
 * image, or the confirmation. Both answers become a boolean reply.
 */
#include "src/commands/confirm_drop.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/commands/core_reply.hpp"
#include "src/commands/drop_context.hpp"
#include "support/fatal.hpp"

namespace tarnwick::commands {
namespace {

// The Drop whose pause `confirmation_id` names.
struct PausedDrop {
  std::string drop_id;
  // Unavailable items are included, so they go through the same lookup as the others.
  std::vector<std::string> capture_ids;  // every item, available or not, in bundle order
};

std::optional<PausedDrop> paused_by(const core::AppSnapshot& snapshot,
                                    const std::string& confirmation_id) {
  const auto& drop = snapshot.active_drop;
  // None covers three cases: no active Drop, a Drop that is not paused, and a pause with another
  // id, such as one left over on a page after a newer pause replaced it.
  if (!drop || !drop->confirmation || drop->confirmation->id != confirmation_id) {
    return std::nullopt;
  }
  return PausedDrop{drop->drop_id, drop->context_bundle.capture_ids()};
}

shell::CommandReply confirm_paused_drop(platform::window_shell::AppHandle& app,
                                        const core::CoreHandle& core,
                                        const support::ClockPort& clock,
                                        const std::string& confirmation_id) {
  const auto snapshot = core.snapshot();
  if (!snapshot) return shell::CommandReply::error(shell::AppError::core_offline());
  const auto paused = paused_by(*snapshot, confirmation_id);
  auto* session = app.try_state<std::shared_ptr<capture::CaptureSession>>();
  // The session may be unregistered or registered as a null pointer; either way the image check is
  // skipped and the core is still asked.
  if (paused && session != nullptr && *session != nullptr) {
    const ResolvedDropContext resolved =
        drop_context((*session)->store.get(), paused->capture_ids, std::string());
    if (const BundleItemRefusal* refused = resolved.lookup.refusal()) {
      support::diag("a bundle image stopped resolving while the confirmation band was standing: " +
                    refused->error.message() + "; the drop is refused whole");
      // Returning here keeps the confirmation from being sent after a refusal. The Drop id comes
      // from the snapshot that was checked, so the report names that Drop even if another has
      // become active since.
      return boolean_reply(core.refuse_drop_bundle_item(paused->drop_id, refused->capture_id,
                                                        refused->kind, clock.now()));
    }
  }
  // Also without a matching pause: the core answers from its own state.
  return boolean_reply(core.confirm_drop(confirmation_id, clock.now()));
}

}  // namespace

void register_confirm_drop(shell::CommandBodies& bodies,
                           std::shared_ptr<const support::ClockPort> clock) {
  bodies.add(
      "confirm_drop", shell::CommandKind::Asynchronous,
      [clock = std::move(clock)](
          const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(std::string confirmation_id,
                            input.args.required<std::string>("confirmationId"));
        // The shared clock is captured so that it lives as long as the action; it is read when
        // each request is made, not at dispatch.
        return
            [&app = input.app, core = *core, clock, confirmation_id = std::move(confirmation_id)] {
              return confirm_paused_drop(app, core, *clock, confirmation_id);
            };
      });
}

}  // namespace tarnwick::commands
