#pragma once
// Test support for Drops: the agent panes a Drop goes to, what a probe lane reads of them,
// the listing that makes them targets, a core state driven on the test's thread with the
// lanes stood in by the test taking requests from the port queues, and the core on its
// own thread behind a handle.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/actor/loop/running_core_fixture.hpp"
#include "core/actor/requests/session_desk_fixture.hpp"

namespace tarnwick::core::testing {

inline constexpr const char* kSshHost = "build-1";

// Claude Code in local tmux pane %1 on /dev/ttys004; tmux 3.7 reports the bracketed-paste
// flag.
inline SessionFact local_agent_pane(std::string title = "work", std::string version = "3.7") {
  SessionFact fact = tmux_pane("%1", std::move(title), "/dev/ttys004");
  fact.server_version = std::move(version);
  return fact;
}

// Claude Code in tmux pane %4 on the SSH host build-1; tmux 3.3a reports no
// bracketed-paste flag.
inline SessionFact ssh_agent_pane() {
  SessionFact fact;
  fact.instance = ServerInstanceId{200, 7};
  fact.id = "%4";
  fact.title = "agent";
  fact.socket = SocketRef::with_container_label("/remote/build-1", kSshHost);
  fact.tmux_session = "$2";
  fact.window_id = "@3";
  fact.current_command = "claude";
  fact.server_version = "3.3a";
  fact.tty = "/dev/pts/3";
  fact.pid = 4100;
  return fact;
}

// Claude Code in iTerm2 session w0t0p0 on /dev/ttys030; without `with_instance` the scan
// could not tell which iTerm2 process serves it.
inline SessionFact iterm2_agent_session(bool with_instance = true) {
  SessionFact fact = terminal_tab("w0t0p0", "/dev/ttys030", "iTerm2");
  fact.current_command = "claude";
  if (!with_instance) fact.instance.reset();
  return fact;
}

// Claude Code in cmux surface surface-1 on /dev/ttys040.
inline SessionFact cmux_agent_surface() {
  SessionFact fact = terminal_tab("surface-1", "/dev/ttys040", "cmux");
  fact.current_command = "claude";
  return fact;
}

// A first listing of `transport` with `fact` on it; a native adapter's listing carries
// `native_facts`.
inline ScanResult terminal_scan(Transport transport, SessionFact fact,
                                std::optional<NativeAdapterFacts> native_facts = std::nullopt) {
  ScanResult scan;
  scan.transport = transport;
  scan.epoch = 1;
  scan.sessions = std::vector<SessionFact>{std::move(fact)};
  scan.native_facts = native_facts;
  return scan;
}

// The pane as a probe lane reads it while nothing changed since the scan: the same
// program in front, the same terminal and process, one client attached.
inline PaneObservation unchanged(const SessionFact& pane, bool bracketed_paste) {
  PaneObservation observation;
  observation.pane_id = pane.id;
  observation.current_command = pane.current_command;
  observation.tty = pane.tty.value_or("");
  observation.pane_pid = pane.pid.value_or(0);
  observation.session_attached = 1;
  observation.bracketed_paste = bracketed_paste;
  return observation;
}

// The answer to `probe`: `observation`, seen and reported at `at`, the program in front.
inline ProbeReport probe_report(const ProbeRequest& probe, support::MonotonicInstant at,
                                PaneObservation observation) {
  ProbeReport report;
  report.probe = probe.probe;
  report.reported_at = at;
  report.observed_at = at;
  report.pane = std::move(observation);
  report.foreground = ForegroundReading::Matches;
  return report;
}

// The first tmux listing, with `pane` on it.
inline ScanResult tmux_scan(SessionFact pane) {
  ScanResult scan;
  scan.epoch = 1;
  scan.sessions = std::vector<SessionFact>{std::move(pane)};
  return scan;
}

// The first listing of the SSH host build-1, with `pane` on it; the host's tmux answered
// the check of the guard of Tarnwick's acts as one that evaluates it unless `guard` says
// otherwise.
inline ScanResult ssh_scan(SessionFact pane, GuardCheckAnswer guard = GuardCheckAnswer::Evaluated) {
  ScanResult scan;
  scan.transport = Transport::SshTmux;
  scan.epoch = 1;
  scan.sessions = std::vector<RemoteSessionFact>{{std::move(pane), kSshHost, std::nullopt, guard}};
  return scan;
}

// Applies `scan` as its transport's latest listing.
inline void register_scan(CoreState& state, ScanResult scan, std::uint64_t& next_health_id) {
  EXPECT_TRUE(
      state.registry.apply_scan_under(std::move(scan), TransportActivation::Auto, next_health_id));
}

// Shows the registered sessions as the session rows (no aliases) and as the registered
// views; those of `transport` run `agent` in `status`. Answers the key of the last of them.
inline SessionKey show_agents(CoreState& state, Transport transport = Transport::Tmux,
                              AgentKind agent = AgentKind::ClaudeCode,
                              AgentStatus status = AgentStatus::Ready) {
  state.snapshot.sessions = state.registry.project_views(AliasesDocument{}).all;
  SessionKey key;
  for (auto& row : state.snapshot.sessions) {
    if (row.key.transport != transport) continue;
    row.agent = agent;
    row.status = status;
    key = row.key;
  }
  state.registered_views = state.snapshot.sessions;
  return key;
}

// Lists local_agent_pane() as a ready agent; answers its key.
inline SessionKey list_local_agent(CoreState& state) {
  std::uint64_t next_health_id = 1;
  register_scan(state, tmux_scan(local_agent_pane()), next_health_id);
  return show_agents(state);
}

// Sets the permission as macOS or the user left it, and projects it as the core does.
inline void set_permission(CoreState& state, PermissionRequirement requirement,
                           PermissionState permission) {
  state.permission_domain.entries.get(requirement).state = permission;
  state.project_permissions();
}

// Lists iterm2_agent_session() as a ready agent with iTerm2 automation granted; answers
// its key.
inline SessionKey list_iterm2_agent(CoreState& state) {
  std::uint64_t next_health_id = 1;
  register_scan(state, terminal_scan(Transport::Iterm2, iterm2_agent_session()), next_health_id);
  set_permission(state, PermissionRequirement::Iterm2Automation, PermissionState::Granted);
  return show_agents(state, Transport::Iterm2);
}

// A core state driven on the test's thread; the Drop goes to `key`, which the test or
// a rig deriving from this one lists. The probe and act lanes are the test, which takes the
// requests from the port queues and answers them.
struct DropRig : CoreStateFixture {
  support::MonotonicInstant t0 = support::MonotonicInstant(std::chrono::seconds(1000));
  DropPorts drop_ports{*ports.probe, *ports.act};
  std::uint64_t next_health_id = 1;
  SessionKey key;
  std::string image_path = "/tmp/cap-a1.png";
  // What the probe lane reads of the target unless the test gives another reading.
  PaneObservation seen;
  // What a native adapter's probe lane reports about its own abilities with every probe.
  std::optional<NativeAdapterFacts> reported_facts;

  std::string begin(std::vector<std::string> captures = {"cap-a1"}) {
    std::vector<ContextBundleItem> items;
    for (auto& id : captures) items.push_back(ContextBundleItem::available(id));
    auto start = begin_drop(state, std::move(items), kDeskAt, cell);
    return std::get<DropStart::Started>(start.value).drop_id;
  }
  void select(support::MonotonicInstant now, DropIntent intent = DropIntent::AttachOnly,
              std::string note = "") {
    DropContext context;
    context.image_path = image_path;
    context.user_note = std::move(note);
    ASSERT_TRUE(select_drop_target(state, std::nullopt, key, kDeskAt, now, context, intent,
                                   drop_ports, cell));
  }
  ProbeRequest take_probe() {
    auto probe = ports.probe->try_receive();
    EXPECT_TRUE(probe.has_value());
    return probe ? *probe : ProbeRequest{};
  }
  ActRequest take_act() {
    auto act = ports.act->try_receive();
    EXPECT_TRUE(act.has_value());
    return act ? *act : ActRequest{};
  }
  void answer_probe(const ProbeRequest& probe, support::MonotonicInstant at) {
    answer_probe(probe, at, seen);
  }
  void answer_probe(const ProbeRequest& probe, support::MonotonicInstant at,
                    PaneObservation observation) {
    ProbeReport report = probe_report(probe, at, std::move(observation));
    report.native_facts = reported_facts;
    apply_probe_report(state, report, kDeskAt, at, drop_ports, cell);
  }
  // The answer to `probe` from a pane whose program has exited while tmux keeps the pane.
  // A probe that read no living pane: `pane` says what it found instead.
  void answer_probe_without_pane(const ProbeRequest& probe, support::MonotonicInstant at,
                                 decltype(ProbeReport{}.pane) pane) {
    ProbeReport report = probe_report(probe, at, PaneObservation{});
    report.pane = std::move(pane);
    apply_probe_report(state, report, kDeskAt, at, drop_ports, cell);
  }
  void answer_act(const ActRequest& act, support::MonotonicInstant at,
                  InjectionOutcome outcome = {InjectionOutcome::Performed{}},
                  std::optional<TmuxFocusFact> fact = std::nullopt) {
    apply_act_report(state, act_report(act, std::move(outcome), std::move(fact)), kDeskAt, at,
                     drop_ports, cell);
  }
  std::optional<support::MonotonicInstant> tick(support::MonotonicInstant now) {
    return expire_drop_deadline(state, now, kDeskAt, drop_ports, cell);
  }
  DropStage stage() const { return state.snapshot.active_drop->stage; }
  std::vector<StoreJobKind> store_kinds() {
    std::vector<StoreJobKind> kinds;
    for (const auto& job : take_store_jobs()) kinds.push_back(kind_of(job.request));
    return kinds;
  }
};

// The core on its own thread; `list` registers the sessions before the actor starts and
// answers the Drop's target (by default local_agent_pane()).
struct DropCore : RunningCore {
  SessionKey key;

  explicit DropCore(CoreBoot boot = {}) : DropCore(std::move(boot), list_local_agent) {}
  DropCore(CoreBoot boot, const std::function<SessionKey(CoreState&)>& list)
      : DropCore(std::move(boot), list, SessionKey{}) {}

  std::string begin() {
    auto start = handle->begin_drop("cap-a1", kDeskAt);
    EXPECT_TRUE(start && std::holds_alternative<DropStart::Started>(start->value));
    return start ? std::get<DropStart::Started>(start->value).drop_id : std::string();
  }

  std::vector<StoreJobKind> store_kinds() {
    std::vector<StoreJobKind> kinds;
    while (auto job = ports.store->try_receive()) kinds.push_back(kind_of(job->request));
    return kinds;
  }

 private:
  // `listed` is a parameter so that it exists while the base runs `list`, before this
  // fixture's own members do.
  DropCore(CoreBoot boot, const std::function<SessionKey(CoreState&)>& list, SessionKey listed)
      : RunningCore(std::move(boot), [&](CoreState& state) { listed = list(state); }),
        key(std::move(listed)) {}
};

}  // namespace tarnwick::core::testing
