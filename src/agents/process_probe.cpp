#include "src/agents/process_probe.hpp"

namespace tarnwick::agents {

std::optional<std::string_view> ProcessTreeOutcome::failure_name() const {
  struct Names {
    std::optional<std::string_view> operator()(const ProcessTree&) const { return std::nullopt; }
    std::optional<std::string_view> operator()(const SpawnFailed&) const { return "SpawnFailed"; }
    std::optional<std::string_view> operator()(const TimedOut&) const { return "TimedOut"; }
    std::optional<std::string_view> operator()(const Exited&) const { return "Exited"; }
    std::optional<std::string_view> operator()(const WaitFailed&) const { return "WaitFailed"; }
    std::optional<std::string_view> operator()(const NoParsableRows&) const {
      return "NoParsableRows";
    }
  };
  return std::visit(Names{}, value);
}

ProcessTreeOutcome ProcessProbe::run() const {
  exec::Bounded ps =
      runner(program, {"-Awwo", "pid=,ppid=,pgid=,stat=,tty=,command="}, std::nullopt, timeout);
  struct Judge {
    const exec::Bounded& ps;
    ProcessTreeOutcome operator()(const exec::SpawnFailed& failed) const {
      return {ProcessTreeOutcome::SpawnFailed{failed.kind}};
    }
    ProcessTreeOutcome operator()(const exec::WaitFailed&) const {
      return {ProcessTreeOutcome::WaitFailed{}};
    }
    ProcessTreeOutcome operator()(const exec::TimedOut&) const {
      return {ProcessTreeOutcome::TimedOut{}};
    }
    ProcessTreeOutcome operator()(const exec::Exited& exited) const {
      if (!exited.success) return {ProcessTreeOutcome::Exited{exited.code}};
      ProcessTree tree = ProcessTree::parse_ps_output(ps.stdout);
      if (tree.rows.empty()) return {ProcessTreeOutcome::NoParsableRows{}};
      return {std::move(tree)};
    }
  };
  return std::visit(Judge{ps}, ps.outcome);
}

}  // namespace tarnwick::agents
