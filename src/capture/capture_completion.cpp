/*
 * Takes a finished capture from PNG bytes to a stored image and then to a place in a Drop. store
 * saves the bytes, reports the timing and reports a failure; complete_capture_with_hud_presence
 * then works on the stored capture. That function reads a snapshot of the core and appends to the
 * active Drop if there is one, or else begins a new one. From there on problems are only logged,
 * and the capture stays stored.
 */
#include "src/capture/capture_completion.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <variant>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/overloaded.hpp"
#include "src/capture/capture_failure_reason.hpp"
#include "src/capture/capture_timing.hpp"
#include "src/capture/failure_report.hpp"
#include "src/transports/core_scan_requester.hpp"
#include "src/transports/router/priority_rescan.hpp"
#include "support/fatal.hpp"

namespace tarnwick::capture::pipeline {
namespace {

using core::ContextBundleEditResult;
using support::diag;

// Ends in one of three ways: the core gives no answer, another Drop already occupies the place, or
// a new one starts. Only a start asks for the priority rescan.
void begin_drop_for(const CaptureSession& session, const core::CoreHandle& core,
                    const capture_store::StoredCapture& stored) {
  const support::ClockPort& clock = *session.interactive.clock;
  std::optional<core::DropStart> start = core.begin_drop(stored.id, clock.now());
  if (!start) {
    diag("the capture was stored, but no drop could be started for it");
    return;
  }
  // The caller saw no Drop in flight, but one may have begun since, so the core's answer at this
  // moment decides and the running Drop is left as it is.
  if (auto* occupied = std::get_if<core::DropStart::Occupied>(&start->value)) {
    diag(fmt::format("capture {} started no drop; {} is already in flight", stored.id,
                     occupied->drop_id));
    return;
  }
  const std::string drop_id = std::get<core::DropStart::Started>(start->value).drop_id;
  diag(fmt::format("capture {} began {}", stored.id, drop_id));
  transports::router::request_priority_rescan(
      std::make_shared<transports::CoreScanRequester>(core));
  // The HUD shows the new Drop from the next snapshot, or completes it by copying its
  // path when it cannot be shown.
}

// True when the capture should begin a Drop of its own instead.
bool append_to(const core::CoreHandle& core, const std::string& drop_id,
               const capture_store::StoredCapture& stored) {
  std::optional<ContextBundleEditResult> result = core.edit_context_bundle(
      drop_id, std::nullopt,
      core::ContextBundleEdit{
          core::ContextBundleEdit::Append{core::ContextBundleItem::available(stored.id)}});
  // No result means the core did not answer, so beginning a Drop through the same core is not
  // tried either.
  if (!result) {
    diag(fmt::format("capture {} could not be appended; the core was offline", stored.id));
    return false;
  }
  const std::string& id = stored.id;
  // NoDropInFlight is the one answer that returns true: the Drop ended after the snapshot, so the
  // capture may begin its own. After a mismatch, a changed order or a refusal the capture is not
  // moved to another Drop, and the log line is the only trace.
  return std::visit(
      core::Overloaded{
          [&](const ContextBundleEditResult::Applied&) {
            diag(fmt::format("capture {} appended to {}", id, drop_id));
            return false;
          },
          [&](const ContextBundleEditResult::NoDropInFlight&) { return true; },
          [&](const ContextBundleEditResult::DropMismatch&) {
            diag(fmt::format("capture {} was not appended; {} is no longer the active drop", id,
                             drop_id));
            return false;
          },
          [&](const ContextBundleEditResult::OrderChanged&) {
            diag(fmt::format("capture {} was not appended; the image order of {} changed", id,
                             drop_id));
            return false;
          },
          [&](const ContextBundleEditResult::NotEditable&) {
            diag(fmt::format("capture {} was not appended; {} is no longer editable", id, drop_id));
            return false;
          },
          [&](const ContextBundleEditResult::Refused& refused) {
            diag(fmt::format("capture {} was not appended to {}: {}", id, drop_id,
                             refused.error.text()));
            return false;
          },
      },
      result->value);
}

}  // namespace

std::optional<capture_store::StoredCapture> store(
    platform::window_shell::AppHandle& app, const CaptureSession& session, std::string png,
    std::chrono::steady_clock::time_point tool_ended_at) {
  auto stored = session.store->create(*session.interactive.pool, std::move(png));
  // Measured from the tool's end to the end of the store call, and reported for a failed store as
  // well, so it has to come before the early return.
  report_timing(std::chrono::steady_clock::now() - tool_ended_at, stored.has_value());
  if (!stored) {
    diag(stored.error().message());
    report(app, session, CaptureFailureReason::from_store_error(stored.error()), std::nullopt);
    return std::nullopt;
  }
  diag(fmt::format("capture {} stored ({} bytes)", stored->id, stored->byte_size));
  return std::move(*stored);
}

void complete_capture_with_hud_presence(platform::window_shell::AppHandle& app,
                                        const CaptureSession& session,
                                        const capture_store::StoredCapture& stored) {
  const core::CoreHandle* core = app.try_state<core::CoreHandle>();
  if (core == nullptr) {
    diag("the capture was stored, but the core was unavailable for completion");
    return;
  }
  std::optional<core::AppSnapshot> snapshot = core->snapshot();
  if (!snapshot) {
    diag("the capture was stored, but its completion mode could not be projected");
    return;
  }
  // With an active Drop, append_to runs first and ends the work here unless it returns true.
  // Without one the && skips it, and a new Drop is begun directly.
  if (snapshot->active_drop && !append_to(*core, snapshot->active_drop->drop_id, stored)) return;
  begin_drop_for(session, *core, stored);
}

}  // namespace tarnwick::capture::pipeline
