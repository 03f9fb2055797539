/*
 * Looks once at a single cmux surface and phrases the result as a tmux pane probe, so the core can
 * read it with the parser it uses for panes. probe_once spends one deadline on the handshake, the
 * tree and the window check, then lists the processes on the surface's tty if time remains. The
 * pid and command found there fill the synthetic record, while the same listing gives the
 * foreground state. Steps that fail early return an observation without facts, whereas a surface
 * missing from the tree yields a dead pane with facts.
 */
#include "src/transports/cmux/probe_once.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "platform/linux_process_info.hpp"
#include "platform/process_listing.hpp"
#include "src/transports/cmux/handshake.hpp"
#include "src/transports/cmux/parse_tree.hpp"
#include "src/transports/cmux/reply_readers.hpp"
#include "src/transports/cmux/scan_once.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::cmux {
namespace {

using std::chrono::nanoseconds;
using ProbeSteady = std::chrono::steady_clock;

bool surface_in_window(const EndpointCall& call, const TreeSurface& surface) {
  // Wraps round_trip_on as the CallRequest that surface_health expects; passing the request in
  // lets the tests answer it without a socket.
  const CallRequest request = [](const EndpointCall& on, std::string_view method,
                                 const nlohmann::json& params) {
    return round_trip_on(on, method, params);
  };
  auto listed = surface_health(call, request, surface.workspace_id);
  if (!listed) return false;
  // Ids are compared without regard to case, since the health answer may spell the same UUID
  // differently from the tree. An unusable answer has already counted as not in a window.
  return std::any_of(listed->begin(), listed->end(), [&](const auto& entry) {
    return entry.second &&
           support::ascii_lowercase(entry.first) == support::ascii_lowercase(surface.surface_id);
  });
}

// The twelve fields of the tmux probe record, in its order: what cmux cannot say about
// modes, cursor and width is given as 0, and the surface counts as attached.
std::string surface_probe_record(const std::string& surface_id, const std::string& command,
                                 const std::string& tty, std::optional<std::uint32_t> pid) {
  // Position carries the meaning, so fields must not be reordered or dropped. Surface S1 running
  // zsh as pid 42 on pts/3 gives S1, 0, 0, zsh, 1, 0, 0, 0, 0, 0, pts/3, 42; an unknown pid leaves
  // the last field empty.
  const std::vector<std::string> fields = {
      surface_id, "0", "0", command, "1", "0",
      "0",        "0", "0", "0",     tty, pid ? std::to_string(*pid) : std::string()};
  return core::tmux_row_line(core::kPaneProbeRow, fields) + '\n';
}

}  // namespace

lane::ProbeObservation probe_once(const std::string& surface_id,
                                  const std::string& expected_command,
                                  const std::optional<core::ServerInstanceId>& server_instance,
                                  nanoseconds budget, const SocketEnvironment& environment,
                                  const support::ClockPort& clock) {
  // The shared answer for the early exits: no record, no foreground and no adapter facts, stamped
  // with the time at which the probe gave up.
  auto no_output = [&] {
    return lane::ProbeObservation{core::read_pane_probe(surface_id, std::nullopt),
                                  core::read_foreground_state(std::nullopt, expected_command),
                                  clock.monotonic_now(), std::nullopt};
  };
  if (surface_id.empty()) return no_output();
  const Deadline deadline = ProbeSteady::now() + budget;
  auto accepted = handshake(environment, deadline);
  if (!accepted) return no_output();
  const EndpointCall call{accepted->socket_path, accepted->peer_pid, deadline};
  auto tree = round_trip_on(call, "system.tree", tree_params());
  if (!tree) return no_output();
  auto surfaces = parse_tree(tree->text);
  if (!surfaces) return no_output();

  auto surface = std::find_if(surfaces->begin(), surfaces->end(),
                              [&](const TreeSurface& s) { return s.surface_id == surface_id; });
  // Here cmux did answer, so facts are attached, with the generation and window flags both false.
  if (surface == surfaces->end()) {
    return lane::ProbeObservation{
        core::ProbeReading{core::ProbeReading::Invalid{{core::ProbeFault::PaneDead{}}}},
        core::read_foreground_state(std::nullopt, expected_command), clock.monotonic_now(),
        adapter_facts(*accepted, false, false)};
  }

  const std::string tty = surface->tty.value_or("");
  // Without a tty the health request is skipped and the surface counts as not in a window.
  const bool in_window = !tty.empty() && surface_in_window(call, *surface);
  bool same_generation = false;
  if (server_instance && accepted->peer_pid) {
    platform::LinuxProcessInfo processes;
    const auto pid = static_cast<std::uint32_t>(*accepted->peer_pid);
    const auto started = lane::process_start_epoch_secs(processes, pid);
    // Both pid and start time must agree with the given instance; if either side is unknown, the
    // flag stays false.
    same_generation = started && *server_instance == core::ServerInstanceId{pid, *started};
  }
  const core::NativeAdapterFacts facts = adapter_facts(*accepted, same_generation, in_window);

  auto time_left = [&] {
    return std::max<nanoseconds>(nanoseconds(0), deadline - ProbeSteady::now());
  };
  // The terminal's processes give the pid and the foreground, while the budget lasts.
  std::optional<std::string> ps_output;
  // The earlier requests may have used up the budget. The listing is then not started, and the
  // record goes out with an empty command and pid.
  if (!tty.empty() && time_left() > nanoseconds(0)) {
    if (auto lines = platform::terminal_process_lines(tty)) {
      ps_output = support::to_valid_utf8(*lines);
    }
  }
  std::optional<std::uint32_t> pid;
  std::string command;
  if (ps_output) {
    pid = lane::foreground_pid_from_ps(*ps_output);
    if (pid) command = lane::foreground_comm_from_ps(*ps_output).value_or("");
  }
  // A listing without a foreground pid is dropped, so the foreground state is read as unknown, in
  // agreement with the record's empty pid and command.
  if (!pid) ps_output.reset();
  core::ProbeReading reading =
      core::read_pane_probe(surface_id, surface_probe_record(surface_id, command, tty, pid));
  return lane::ProbeObservation{std::move(reading),
                                core::read_foreground_state(ps_output, expected_command),
                                clock.monotonic_now(), facts};
}

}  // namespace tarnwick::transports::cmux
