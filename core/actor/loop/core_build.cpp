#include "core/actor/loop/core_build.hpp"

namespace tarnwick::core {

CoreParts build_with(CoreBoot boot, std::shared_ptr<const support::ClockPort> clock) {
  auto queue = std::make_shared<CoreQueue>(kCoreQueueCapacity);
  PortQueues ports = PortQueues::make();

  auto state = std::make_unique<CoreState>(ports.store_port(), ports.permission_port());
  state->snapshot.settings = std::move(boot.settings);
  state->aliases = std::move(boot.aliases);
  state->history = std::move(boot.history);
  state->telemetry = std::move(boot.telemetry);
  state->session_slots = SessionSlots::restored(boot.session_slots);
  // A remembered target read from disk stays stale until it is chosen again in this run.
  if (boot.last_target)
    state->last_target = LastTargetState::restored(std::move(*boot.last_target));
  // The scan schedule's first slots: due at started_at, one per lane whose transport is
  // not switched off.
  std::vector<Transport> lanes = {Transport::Tmux};
  if (boot.lanes.ghostty) lanes.push_back(Transport::Ghostty);
  if (boot.lanes.apple_terminal) lanes.push_back(Transport::AppleTerminal);
  if (boot.lanes.iterm2) lanes.push_back(Transport::Iterm2);
  if (boot.lanes.cmux) lanes.push_back(Transport::Cmux);
  if (boot.lanes.detect_only) lanes.push_back(Transport::DetectOnly);
  state->scans.scheduler =
      ScanScheduler(std::move(lanes), state->snapshot.settings, boot.started_at);

  for (const auto& recovery : boot.recoveries) state->push_storage_recovery(recovery);
  for (const auto& degradation : boot.degradations) state->push_storage_degradation(degradation);

  if (boot.save_settings) {
    state->dispatch_port_request(persist::SaveSettings{state->snapshot.settings});
  }
  if (boot.save_aliases) state->dispatch_port_request(persist::SaveAliases{state->aliases});
  if (boot.save_history) state->dispatch_port_request(persist::SaveHistory{state->history});

  // The first snapshot shows the restored targets (stale until chosen again).
  state->snapshot.last_successful_target =
      state->last_target.projection(state->registry, state->snapshot.sessions);
  state->snapshot.session_slots =
      state->session_slots.projection(state->registry, state->snapshot.sessions);

  auto cell = std::make_shared<SnapshotCell>(state->snapshot);
  // The configured SSH hosts are scanned once at start, as the local lanes are, so that
  // the first Drop lists their panes; later scans come on demand.
  if (boot.started_at) state->request_remote_scan(*ports.remote_scan, *cell);
  CoreHandle handle(queue, clock);
  CoreActor actor(std::move(state), std::move(queue), ports, cell, std::move(clock));
  return CoreParts{std::move(actor), std::move(handle), std::move(cell), std::move(ports)};
}

}  // namespace tarnwick::core
