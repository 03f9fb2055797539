#include "src/transports/tmux/scan_lane.hpp"

#include <fmt/format.h>

#include "src/transports/lane/scan_lane.hpp"
#include "src/transports/lane/type_names.hpp"
#include "src/transports/tmux/agent_observation_pass.hpp"
#include "src/transports/tmux/discover_sockets.hpp"
#include "src/transports/tmux/plan_scan.hpp"
#include "src/transports/tmux/socket_query.hpp"
#include "src/transports/tmux/tmux_program.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::tmux {

TmuxScanLane::TmuxScanLane(std::shared_ptr<const support::ClockPort> clock,
                           std::shared_ptr<SocketDirectory> socket_directory, AdapterEnv env,
                           exec::CommandRunner runner,
                           std::optional<agents::AgentObserver> observer)
    : clock_(std::move(clock)),
      socket_directory_(std::move(socket_directory)),
      env_(std::move(env)),
      runner_(std::move(runner)),
      observer_(observer ? std::move(*observer) : agents::AgentObserver::for_process_env()) {}

core::ScanResult TmuxScanLane::scan_once(const core::ScanRequest& request) {
  SocketSearch search = env_.search_for(request.socket_paths, request.excluded_socket_paths);
  std::string program = env_.program ? *env_.program : *resolved_tmux_program();
  auto discovered = discover_sockets(search);
  // Acts and probes resolve against every discovered socket, queried this time or not.
  socket_directory_->remember(discovered);
  ScanPlan plan = plan_scan(discovered, suppression_, drain_gate_);

  std::vector<core::SocketOutcome> outcomes = std::move(plan.early);
  for (const auto* names : {&search.configured_names, &search.excluded_names}) {
    for (const auto& name : *names) {
      outcomes.push_back(core::SocketOutcome{core::SocketRef::from_path(name),
                                             core::SocketResultKind::Failed, "not an absolute path",
                                             false});
    }
  }

  auto answers = query_all(plan.planned, runner_, program, request.unit_budget);

  std::vector<core::SessionFact> facts;
  core::TmuxClientMap clients;
  bool executable_missing = false;
  for (auto& [socket, answer] : answers) {
    record_answer(socket, std::move(answer.readers), answer.suppression, suppression_, drain_gate_);
    executable_missing = executable_missing || answer.executable_missing;
    std::move(answer.facts.begin(), answer.facts.end(), std::back_inserter(facts));
    if (answer.clients) clients.with_socket(socket.socket.path, std::move(*answer.clients));
    outcomes.push_back(
        core::SocketOutcome{socket.socket, answer.kind, std::move(answer.detail), false});
  }

  core::ScanResult result = lane::empty_scan_result(core::Transport::Tmux, request.epoch, *clock_);
  if (executable_missing) {
    result.failure = core::ScanFailure::ExecutableMissing;
    return result;
  }
  if (!facts.empty()) enrich_with_agent_observation(facts, observer_, *clock_);
  result.sessions = std::move(facts);
  result.outcomes = std::move(outcomes);
  result.socket_count = plan.planned.size();
  result.observed_at = clock_->now();
  result.with_tmux_clients(std::move(clients));
  return result;
}

void run_adapter(router::LaneReceiver<core::ScanRequest> requests, const ScanReporter& report,
                 TmuxScanLane lane) {
  support::set_current_thread_name("tarnwick-tmux-scan");
  while (auto request = requests.receive()) {
    if (request->transport != core::Transport::Tmux) {
      support::diag(
          fmt::format("the tmux adapter was handed a {} scan request and did not answer it",
                      lane::transport_type_name(request->transport)));
      continue;
    }
    if (!report(request->token, request->revision, lane.scan_once(*request))) return;
  }
}

}  // namespace tarnwick::transports::tmux
