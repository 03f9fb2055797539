// The actor's handlers for jobs on SSH hosts: each hands the message's fields and the
// port the job leaves on to the state, and answers its reply.

#include "core/actor/loop/core_actor.hpp"

namespace tarnwick::core {

void CoreActor::on(msg::SweepRemoteHost& m) {
  m.reply.send(state_->sweep_remote_host(m.alias, *ports_.remote_sweep, *cell_));
}

void CoreActor::on(msg::ReportRemoteSweep& m) {
  state_->apply_remote_sweep_report(m.token, m.alias, m.at, m.outcome, *cell_);
}

void CoreActor::on(msg::CheckRemoteHost& m) {
  m.reply.send(state_->check_remote_host(m.alias, *ports_.remote_check, *cell_));
}

void CoreActor::on(msg::ReportRemoteCheck& m) {
  state_->apply_remote_check_report(m.token, m.alias, std::move(m.outcome), *ports_.remote_scan,
                                    *cell_);
}

void CoreActor::on(msg::RequestRemoteScan& m) {
  m.reply.send(state_->request_remote_scan(*ports_.remote_scan, *cell_));
}

void CoreActor::on(msg::ReportRemoteScan& m) {
  state_->apply_remote_scan_report(m.token, std::move(m.results), m.at, *ports_.remote_scan,
                                   *cell_);
}

}  // namespace tarnwick::core
