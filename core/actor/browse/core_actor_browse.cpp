// The core actor's bundle-edit, browse and session-jump messages.
#include "core/actor/browse/browse_handlers.hpp"
#include "core/actor/drop_handlers/drop_bundle_edits.hpp"
#include "core/actor/loop/core_actor.hpp"

namespace tarnwick::core {

void CoreActor::on(msg::EditContextBundle& m) {
  m.reply.send(edit_context_bundle(*state_, m.expected_drop_id, m.expected_order, m.edit, *cell_));
}

void CoreActor::on(msg::ApplyContextBundleInput& m) {
  m.reply.send(apply_context_bundle_input(*state_, m.expected_drop_id, m.feedback, *cell_));
}

void CoreActor::on(msg::RefuseDropBundleItem& m) {
  m.reply.send(
      refuse_drop_bundle_item(*state_, m.drop_id, m.capture_id, m.availability, m.at, *cell_));
}

void CoreActor::on(msg::BeginBrowse& m) { m.reply.send(begin_browse(*state_, *cell_)); }

void CoreActor::on(msg::CancelBrowse& m) { m.reply.send(cancel_browse(*state_, *cell_)); }

namespace {

// A tmux session that no known terminal shows: the terminals' automation consent is
// asked for, so a later focus can find its tab.
void after_jump(CoreState& s, const support::Result<void, CoreError>& jumped, const SessionKey& key,
                SnapshotCell& cell) {
  if (jumped && s.brief_unhosted_focus(key)) s.publish(cell);
}

}  // namespace

void CoreActor::on(msg::JumpToSession& m) {
  auto jumped = jump_to_session(*state_, m.key, m.now, *ports_.act, *cell_);
  after_jump(*state_, jumped, m.key, *cell_);
  m.reply.send(std::move(jumped));
}

void CoreActor::on(msg::JumpToSessionSlot& m) {
  auto jumped = jump_to_session_slot(*state_, m.slot, m.expected_key, m.now, *ports_.act, *cell_);
  after_jump(*state_, jumped, m.expected_key, *cell_);
  m.reply.send(std::move(jumped));
}

}  // namespace tarnwick::core
