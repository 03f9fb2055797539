#pragma once
// How the injection lanes reach the core: their probe readings (a tmux, SSH or native
// pane reading, or a Ghostty surface) become the core's probe reports, and their report, snapshot
// and permission calls go through the core handle.
//
// A probe reading becomes one of three pane values: the observation; a failed reading
// (the pane answered, but the answer refutes the session or cannot be read: another
// pane, a dead pane, malformed fields, or a pane on another tmux server than the scan
// saw); or no reading at all (nothing came back). The core refuses the last two with
// different texts, and never treats a failed reading as an observation.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "core/actor/drop_handlers/drop_orchestration.hpp"
#include "core/actor/drop_handlers/ghostty_probe.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "core/model/sessions/native_adapter_facts.hpp"
#include "src/transports/ssh/remote_injection_lanes.hpp"
#include "src/transports/ssh/remote_probe.hpp"
#include "src/transports/tmux/injection_lanes.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports {

// The core's probe report for a local pane reading. `reported_at` is when the lane
// finished the probe: for tmux the instant of its last reading, for the other lanes when
// they hand it over. A native adapter's lane adds what it reports about its own
// abilities; the tmux lanes have none to add.
core::ProbeReport probe_report(const core::ProbeReading& reading,
                               core::ForegroundReading foreground,
                               support::MonotonicInstant observed_at,
                               support::MonotonicInstant reported_at, std::uint64_t probe,
                               std::optional<core::NativeAdapterFacts> native_facts = std::nullopt);

// The core's probe report for a Ghostty surface: no pane reading, the surface that
// addresses the probed key (or the failure of the native observation, or none when no
// surface answered for it) and its foreground reading. `observed_at` is when the lane
// began the probe: its reading of Ghostty may come from any moment after that.
core::ProbeReport ghostty_probe_report(std::optional<core::GhosttyProbeReading> reading,
                                       core::ForegroundReading foreground,
                                       support::MonotonicInstant observed_at,
                                       support::MonotonicInstant reported_at, std::uint64_t probe);

// The same for a pane on an SSH host; a server-instance mismatch is a failed reading.
core::ProbeReport probe_report(const ssh::RemoteProbeReading& reading,
                               core::ForegroundReading foreground,
                               support::MonotonicInstant observed_at,
                               support::MonotonicInstant reported_at, std::uint64_t probe);

// The tmux lanes' way into the core. A probe report carries the instant the lane's
// probe made its last reading, which the lane gives with it.
tmux::InjectionCore injection_core(core::CoreHandle handle);

// The SSH lanes' way into the core. A probe report is stamped with `clock`'s monotonic
// time when it is handed over: the core judges a remote observation's age when it
// handles it.
ssh::RemoteInjectionCore remote_injection_core(core::CoreHandle handle,
                                               std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::transports
