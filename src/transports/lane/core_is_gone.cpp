/*
 * Settles whether a lane stops after a failed report; the handle overload wraps the core's
 * snapshot call in a query, so the rule and its log line sit in one place.
 */
#include "src/transports/lane/core_is_gone.hpp"

#include <fmt/format.h>

#include "support/fatal.hpp"

namespace tarnwick::transports::lane {

bool core_is_gone(const SnapshotQuery& snapshot, std::string_view kind) {
  // An empty query counts as gone and is tested first, because calling an empty std::function
  // throws.
  if (!snapshot || !snapshot()) return true;
  support::diag(fmt::format(
      "a {} report went unanswered while the core was still running; the adapter is staying up "
      "and the drop will settle on its deadline",
      kind));
  return false;
}

bool core_is_gone(const core::CoreHandle& core, std::string_view kind) {
  return core_is_gone(SnapshotQuery([&core] { return core.snapshot(); }), kind);
}

bool ends_after_lost_report(const core::CoreHandle& core, WhenReportFails when,
                            std::string_view kind) {
  switch (when) {
    case WhenReportFails::EndLane:
      return true;
    case WhenReportFails::EndQuietlyWhenCoreIsGone:
      // The same question as core_is_gone, but a core that still answers gets no line here.
      return !core.snapshot().has_value();
    case WhenReportFails::AskWhetherCoreIsGone:
      break;
  }
  return core_is_gone(core, kind);
}

}  // namespace tarnwick::transports::lane
