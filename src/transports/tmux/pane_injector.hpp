#pragma once
// The tmux work of a Drop after its session was chosen: paste the payload through a
// named buffer and read it back, press Enter, bring the pane forward, and take a fresh
// look at the pane. One object, shared by the act and probe lanes and every job they
// start; it changes only its record of the server each probe saw and of the paste
// buffers tmux did not confirm deleted, each behind its own lock. All operations block. Every
// budget is measured on the injector's clock, the one the tmux calls' time-outs are given on.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/acts_and_probes/act_report.hpp"
#include "core/model/acts_and_probes/injection_outcome.hpp"
#include "core/model/sessions/server_instance_id.hpp"
#include "platform/accessibility.hpp"
#include "platform/process_listing.hpp"
#include "platform/running_applications.hpp"
#include "src/exec/command_runner.hpp"
#include "src/transports/tmux/injection_budget.hpp"
#include "src/transports/tmux/own_paste_buffers.hpp"
#include "src/transports/tmux/probed_servers.hpp"
#include "src/transports/tmux/socket_directory.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::tmux {

// The resolved address of one pane: its server's socket path and its pane id.
using TmuxTarget = ResolvedPane;

// The usable output of one probe command: present only when the command succeeded and
// wrote nothing but white space to standard error; decoded as UTF-8 with replacement.
struct ProbeRun {
  std::optional<std::string> output;
  // Why there is no output (the run's failure, or the first line it wrote to standard
  // error), for the diagnostic log; empty when there is output.
  std::string shortfall;
  // The server that answered a pane probe, when it said (its process id and start time).
  std::optional<core::ServerInstanceId> server = std::nullopt;

  static ProbeRun from(const exec::Bounded& run);
};

struct FocusResult {
  core::InjectionOutcome outcome;
  std::optional<core::TmuxFocusFact> fact;
};

// The desktop services of the injector: the running applications, accessibility and
// process parents a focus uses to bring the terminal application forward, and the
// processes of a pane's terminal that a probe reads the foreground from.
struct DesktopServices {
  std::shared_ptr<platform::RunningApplications> applications;
  std::shared_ptr<platform::Accessibility> accessibility;
  platform::ParentProcess parent_of = platform::parent_process;
  platform::ForegroundProcessLines foreground_lines = platform::foreground_process_lines;

  // The Linux ones: no running application, accessibility through the bridge (not
  // trusted there), and the process table read from /proc.
  static DesktopServices linux_defaults();
};

class PaneInjector {
 public:
  // `clock` measures every budget: the steady clock in the application, a slower one
  // where the runner stretches the time-outs it is given by the same factor.
  // `own_buffers` names the pastes' buffers and keeps those tmux did not confirm deleted
  // for the scan lane.
  PaneInjector(std::shared_ptr<const std::string> program,
               std::shared_ptr<const support::ClockPort> clock,
               exec::CommandRunner runner = exec::system_command_runner(),
               DesktopServices desktop = DesktopServices::linux_defaults(),
               std::shared_ptr<OwnPasteBuffers> own_buffers = std::make_shared<OwnPasteBuffers>());

  const std::string& program() const { return *program_; }
  const support::ClockPort& clock() const { return *clock_; }
  static constexpr InjectionBudget act_budget() { return kActBudget; }
  static constexpr InjectionBudget focus_budget() { return kFocusBudget; }

  // "-f", "/dev/null", "-S", the socket path, then `args`.
  std::vector<std::string> argv(std::string_view socket,
                                const std::vector<std::string>& args) const;

  // The buffer a paste act with this token loads its text into: this run's own.
  std::string act_buffer_name(std::uint64_t token) const { return own_buffers_->name_for(token); }
  // Pastes `text` into the pane through the buffer `buffer_name` and reads it back.
  core::InjectionOutcome paste(const TmuxTarget& target, std::string_view buffer_name,
                               const std::string& text) const;
  core::InjectionOutcome send_enter(const TmuxTarget& target) const;

  // Makes the pane current, moves the client that should show it, and brings the
  // terminal application showing that client forward.
  FocusResult focus(const TmuxTarget& target) const;
  // The bundle identifier of the application showing the pane's most recent client.
  std::optional<std::string> host_bundle(const TmuxTarget& target) const;

  // "list-clients" ("-t" and the pane id when a target is given) with the client format.
  static std::vector<std::string> list_clients_args(const std::optional<TmuxTarget>& target);

  // The twelve-field display-message probe of the pane. The same call reads the server's
  // process id and start time; the acts on the pane are then tied to that server.
  ProbeRun probe(const TmuxTarget& target, std::chrono::nanoseconds timeout) const;
  // The processes on the pane's terminal device that tell what is in front of it, as
  // `ps -t TTY -o pid=,pgid=,tpgid=,stat=,comm=` prints them, read from the pane's own
  // process (`pane_pid`) and those below it rather than from the whole process table.
  ProbeRun ps_foreground(std::string_view tty, std::uint32_t pane_pid) const;

 private:
  // `input`, when given, is tmux's standard input.
  exec::Bounded tmux(const TmuxTarget& target, const std::vector<std::string>& args,
                     std::chrono::nanoseconds timeout,
                     std::optional<std::string_view> input = std::nullopt) const;

  std::shared_ptr<const std::string> program_;
  std::shared_ptr<const support::ClockPort> clock_;
  exec::CommandRunner runner_;
  DesktopServices desktop_;
  // The one state the injector keeps: which server each pane's last probe saw.
  std::shared_ptr<ProbedServers> probed_ = std::make_shared<ProbedServers>();
  std::shared_ptr<OwnPasteBuffers> own_buffers_;
};

// True when the name is one Tarnwick may make: "tarnwick-" and 1 to 64 lower-case ASCII
// letters, digits or "-", as every act buffer name is (act_buffer_name).
bool is_generated_buffer_name(std::string_view name);

}  // namespace tarnwick::transports::tmux
