/*
 * Turns one read of the process lines into a tree; a failed read and text without a usable row end
 * in the same failure value.
 */
#include "src/agents/process_probe.hpp"

namespace tarnwick::agents {

std::optional<std::string_view> ProcessTreeOutcome::failure_name() const {
  if (tree() != nullptr) return std::nullopt;
  return "NoParsableRows";
}

ProcessTreeOutcome ProcessProbe::run() const {
  auto read = lines();
  if (!read) return {ProcessTreeOutcome::NoParsableRows{}};
  ProcessTree tree = ProcessTree::parse_ps_output(*read);
  if (tree.rows.empty()) return {ProcessTreeOutcome::NoParsableRows{}};
  return {std::move(tree)};
}

}  // namespace tarnwick::agents
