/*
 * Builds the injector's tmux command lines, runs them and turns the results into probe readings.
 * Calls to tmux pass through one helper, which adds the socket arguments and hands the time-out to
 * the runner. A probe's run is first checked for failure or complaints, and only then is the
 * server's line split off its output. The server's pid goes into the shared `probed_`, which paste
 * and Enter later look up to tie their commands to that server.
 */
#include "src/transports/tmux/pane_injector.hpp"

#include <fmt/format.h>

#include "core/actor/drop/pane_probe.hpp"
#include "platform/bridge_accessibility.hpp"
#include "src/transports/tmux/client_listing.hpp"
#include "src/transports/tmux/tmux_program.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::tmux {

ProbeRun ProbeRun::from(const exec::Bounded& run) {
  if (!run.succeeded()) {
    return ProbeRun{std::nullopt, run.failure_reason().value_or("it failed without a reason")};
  }
  // A clean exit is not enough: any text on standard error discards the output. Trimming the whole
  // text first keeps a leading blank line from becoming the reason.
  std::string_view warning = support::trim_white_space(run.stderr);
  if (!warning.empty()) {
    return ProbeRun{std::nullopt,
                    fmt::format("it wrote to standard error: {}",
                                support::trim_white_space(warning.substr(0, warning.find('\n'))))};
  }
  return ProbeRun{support::to_valid_utf8(run.stdout), {}};
}

DesktopServices DesktopServices::linux_defaults() {
  // The two members left out keep the defaults their struct gives them.
  return DesktopServices{std::make_shared<platform::InProcessApplications>(),
                         std::make_shared<platform::BridgeAccessibility>()};
}

PaneInjector::PaneInjector(std::shared_ptr<const std::string> program,
                           std::shared_ptr<const support::ClockPort> clock,
                           exec::CommandRunner runner, DesktopServices desktop,
                           std::shared_ptr<OwnPasteBuffers> own_buffers)
    : program_(std::move(program)),
      clock_(std::move(clock)),
      runner_(std::move(runner)),
      desktop_(std::move(desktop)),
      own_buffers_(std::move(own_buffers)) {}

std::vector<std::string> PaneInjector::argv(std::string_view socket,
                                            const std::vector<std::string>& args) const {
  return tmux_arguments(socket, args);
}

exec::Bounded PaneInjector::tmux(const TmuxTarget& target, const std::vector<std::string>& args,
                                 std::chrono::nanoseconds timeout,
                                 std::optional<std::string_view> input) const {
  return runner_(*program_, argv(target.socket_path, args), input, timeout);
}

std::vector<std::string> PaneInjector::list_clients_args(const std::optional<TmuxTarget>& target) {
  std::vector<std::string> args = {"list-clients"};
  if (target) {
    args.push_back("-t");
    args.push_back(target->pane_id);
  }
  args.push_back("-F");
  args.push_back(client_format());
  return args;
}

ProbeRun PaneInjector::probe(const TmuxTarget& target, std::chrono::nanoseconds timeout) const {
  auto probe_args = core::pane_probe_argv(target.pane_id);
  std::vector<std::string> args(probe_args.begin(), probe_args.end());
  // The lone ";" makes tmux run a second command in the same call, so the pid and start time come
  // from the very server that answered the probe.
  args.insert(args.end(), {";", "display-message", "-p", "#{pid} #{start_time}"});
  ProbeRun run = ProbeRun::from(tmux(target, args, timeout));
  if (!run.output) return run;
  // The probe's line, then the server's pid and start time on a line of their own.
  std::string& text = *run.output;
  if (text.ends_with('\n')) {
    const std::size_t start = text.rfind('\n', text.size() - 2);
    if (start != std::string::npos) {
      const std::string_view line(text.data() + start + 1, text.size() - start - 2);
      const std::size_t blank = line.find(' ');
      auto server =
          blank == std::string_view::npos
              ? std::nullopt
              : core::ServerInstanceId::parse(line.substr(0, blank), line.substr(blank + 1));
      // With "a\n12 34\n", `start` is 1, the line is "12 34" and "a\n" remains. A line that does
      // not parse, or gives pid 0, stays in the output and records no server.
      if (server && server->pid != 0) {
        probed_->remember(target, server->pid);
        run.server = server;
        text.erase(start + 1);
      }
    }
  }
  return run;
}

ProbeRun PaneInjector::ps_foreground(std::string_view tty, std::uint32_t pane_pid) const {
  auto lines = desktop_.foreground_lines(pane_pid, tty);
  // Only an absent result is a shortfall; an empty listing still counts as output.
  if (!lines) return ProbeRun{std::nullopt, "the pane's terminal device is not there"};
  return ProbeRun{support::to_valid_utf8(*lines), {}};
}

bool is_generated_buffer_name(std::string_view name) {
  constexpr std::string_view kPrefix = "tarnwick-";
  // The bounds count the nine-character prefix: 9 + 1 = 10 and 9 + 64 = 73. `paste` refuses any
  // other name before it calls tmux.
  if (name.size() < 10 || name.size() > 73 || !name.starts_with(kPrefix)) return false;
  for (char c : name.substr(kPrefix.size())) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace tarnwick::transports::tmux
