// The actor's handlers for permission requests, the scan schedule, SSH hosts and agent
// designations: each hands the message's fields to the state and answers its reply.

#include "core/actor/loop/core_actor.hpp"

namespace tarnwick::core {

void CoreActor::on(msg::RequestPermissionTicket& m) {
  m.reply.send(state_->gate_permission(m.requirement, cell_.get()));
}

void CoreActor::on(msg::AnswerPermissionPrompt& m) {
  m.reply.send(state_->answer_permission_prompt(m.prompt_id, m.allow, *cell_));
}

void CoreActor::on(msg::RefreshPermissions& m) { m.reply.send(state_->refresh_permissions()); }

void CoreActor::on(msg::ReportPermission& m) {
  m.reply.send(state_->apply_permission_report(m.report, *cell_));
}

void CoreActor::on(msg::ScanTick& m) {
  m.reply.send(state_->on_scan_tick(m.now, *ports_.scan, *cell_));
}

void CoreActor::on(msg::RequestPriorityScan& m) {
  m.reply.send(state_->request_priority_scan(m.now, m.transport, *ports_.scan));
}

void CoreActor::on(msg::ReportScanOutcome& m) {
  state_->apply_scan_report(m.token, m.revision, m.received, std::move(m.result), *cell_);
}

void CoreActor::on(msg::AddRemoteHost& m) {
  auto added = state_->add_remote_host(m.alias, m.label, std::move(m.at), *cell_);
  // A host is scanned once when it is added, so that the next Drop lists its panes.
  if (added) state_->request_remote_scan(*ports_.remote_scan, *cell_);
  m.reply.send(std::move(added));
}

void CoreActor::on(msg::RemoveRemoteHost& m) {
  m.reply.send(state_->remove_remote_host(m.alias, *cell_));
}

void CoreActor::on(msg::SetSessionAgent& m) {
  m.reply.send(state_->set_session_agent(m.key, m.agent, m.at, *cell_));
}

void CoreActor::on(msg::ClearSessionAgent& m) {
  m.reply.send(state_->clear_session_agent(m.key, *cell_));
}

void CoreActor::on(msg::EditPromptLibrary& m) {
  m.reply.send(state_->edit_prompt_library(m.edit, *cell_));
}

void CoreActor::on(msg::PlanHistoryDeletion& m) {
  m.reply.send(state_->start_history_deletion(m.request, m.at, false, *cell_));
}

void CoreActor::on(msg::DeleteHistory& m) {
  m.reply.send(state_->start_history_deletion(m.request, m.at, true, *cell_));
}

void CoreActor::on(msg::EnvironmentStanding& m) { m.reply.send(state_->environment_standing()); }

void CoreActor::on(msg::ResolveSession& m) { m.reply.send(state_->resolve_session(m.key)); }

void CoreActor::on(msg::AssignSessionSlot& m) {
  m.reply.send(state_->assign_session_slot(m.slot, m.key, m.replace, *cell_));
}

}  // namespace tarnwick::core
