/*
 * Sorts a core message by its type alone into the treatment it gets while an update is committed.
 * The function reads neither the payload nor the core's state and sends no reply; acting on the
 * returned treatment is left to the caller.
 */
#include "core/actor/loop/frozen_table.hpp"

#include "core/model/overloaded.hpp"

namespace tarnwick::core {

FrozenTreatment frozen_treatment(const CoreMsg& message) {
  using enum FrozenTreatment;
  // A lambda naming the exact message type wins over the generic one, so the order of the entries
  // does not matter. The generic entry also accepts message types added later without a compile
  // error: a new query or report must be listed here, or its treatment is DropUnanswered. Ticks
  // and reports are split on purpose: ScanTick yields AnswerNoInstant, while ReportScanOutcome
  // yields Handle, so a scan already out can still be settled.
  return std::visit(Overloaded{
                        [](const msg::ReportCaptureActivity&) { return Handle; },
                        [](const msg::UpdaterRelease&) { return Handle; },
                        [](const msg::Snapshot&) { return Handle; },
                        [](const msg::History&) { return Handle; },
                        [](const msg::SessionEntryQuery&) { return Handle; },
                        [](const msg::EnvironmentStanding&) { return Handle; },
                        [](const msg::ResolveSession&) { return Handle; },
                        [](const msg::ReportStorageDegraded&) { return Handle; },
                        [](const msg::ReportPlatformDegraded&) { return Handle; },
                        [](const msg::ReportPortOutcome&) { return Handle; },
                        [](const msg::ReportProbe&) { return Handle; },
                        [](const msg::ReportAct&) { return Handle; },
                        [](const msg::ReportRemoteStage&) { return Handle; },
                        [](const msg::DropDeadlineTick&) { return AnswerNoInstant; },
                        [](const msg::ReportPermission&) { return Handle; },
                        [](const msg::ReportScanOutcome&) { return Handle; },
                        [](const msg::ReportRemoteSweep&) { return Handle; },
                        [](const msg::ReportRemoteCheck&) { return Handle; },
                        [](const msg::ReportRemoteScan&) { return Handle; },
                        [](const msg::ScanTick&) { return AnswerNoInstant; },
                        [](const msg::UpdateAction&) { return AnswerFalse; },
                        [](const msg::UpdaterCommit&) { return AnswerFalse; },
                        [](const msg::UpdateSettings&) { return AnswerNotQueued; },
                        [](const auto&) { return DropUnanswered; },
                    },
                    message);
}

}  // namespace tarnwick::core
