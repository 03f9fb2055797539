#pragma once
// Test support: a core state whose registry holds the sessions a test scans in, with
// the session rows projected, driven on the test's thread with the adapters stood in
// by the port queues.

#include <map>
#include <string>
#include <vector>

#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core::testing {

inline constexpr const char* kDeskAt = "2024-05-01T10:00:00.000+02:00";
inline constexpr const char* kDeskSocket = "/tmp/tmux-1000/default";

// A tmux pane of session `tmux_session` on the default socket, running claude.
inline SessionFact tmux_pane(std::string pane, std::string title, std::string tty,
                             std::uint32_t server = 100, std::string tmux_session = "$1") {
  SessionFact fact;
  fact.instance = ServerInstanceId{server, 1};
  fact.id = std::move(pane);
  fact.title = std::move(title);
  fact.socket = SocketRef::from_path(kDeskSocket);
  fact.tmux_session = std::move(tmux_session);
  fact.window_id = "@1";
  fact.current_command = "claude";
  fact.tty = std::move(tty);
  fact.pid = 500;
  return fact;
}

// A tab of a terminal application showing a terminal device.
inline SessionFact terminal_tab(std::string id, std::string tty, std::string container) {
  SessionFact fact;
  fact.instance = ServerInstanceId{1, 1};
  fact.id = std::move(id);
  fact.title = "tab " + fact.id;
  fact.socket = SocketRef::with_container_label("/placeholder", std::move(container));
  fact.tty = std::move(tty);
  fact.pid = 4000;
  return fact;
}

// The act lane's report of `act`.
inline ActReport act_report(const ActRequest& act, InjectionOutcome outcome,
                            std::optional<TmuxFocusFact> fact = std::nullopt) {
  ActReport report;
  report.token = act.token;
  report.kind = act.authorisation;
  report.outcome = std::move(outcome);
  report.tmux_focus = std::move(fact);
  return report;
}

struct SessionDesk : CoreStateFixture {
  support::MonotonicInstant t0 = support::MonotonicInstant(std::chrono::seconds(1000));
  DropPorts drop_ports{*ports.probe, *ports.act};
  std::uint64_t next_health_id = 1;
  std::map<Transport, ScanEpoch> epochs;

  // Replaces what the transport lists, as an applied scan does, and projects the rows;
  // answers what the projection answers.
  bool scan(Transport transport, std::vector<SessionFact> facts,
            std::optional<TmuxClientMap> clients = std::nullopt) {
    ScanResult result;
    result.transport = transport;
    result.epoch = ++epochs[transport];
    result.sessions = std::move(facts);
    if (clients) {
      result.outcomes = {
          SocketOutcome{SocketRef::from_path(kDeskSocket), SocketResultKind::Listed, "", false}};
      result.with_tmux_clients(std::move(*clients));
    }
    EXPECT_TRUE(state.registry.apply_scan_under(std::move(result), TransportActivation::Auto,
                                                next_health_id));
    return state.reproject_sessions();
  }
  // The key of the registered session whose id ends with `suffix` (a pane id or tab id).
  SessionKey key(std::string_view suffix) const {
    for (const auto& [id, session] : state.registry.sessions()) {
      if (id.size() >= suffix.size() && id.ends_with(suffix)) return session.key;
    }
    ADD_FAILURE() << "no session " << suffix;
    return {};
  }
  std::optional<ActRequest> take_act() { return ports.act->try_receive(); }
  std::optional<ProbeRequest> take_probe() { return ports.probe->try_receive(); }
  std::vector<StoreJobKind> store_kinds() {
    std::vector<StoreJobKind> kinds;
    for (const auto& job : take_store_jobs()) kinds.push_back(kind_of(job.request));
    return kinds;
  }
  std::vector<std::string> toast_messages() const {
    std::vector<std::string> messages;
    for (const auto& toast : state.snapshot.toasts) messages.push_back(toast.message);
    return messages;
  }
};

}  // namespace tarnwick::core::testing
