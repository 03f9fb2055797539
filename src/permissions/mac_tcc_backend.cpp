/*
 * Answers permission probes by index: 0 to 2 go through automation_status to the consent model, 3
 * asks for Accessibility trust and 4 for event posting. inspect and request_on_worker share this
 * mapping, and the second takes the prompting variant of each call. Apple Events statuses and
 * plain yes/no answers both end as a TccAnswer, so a caller handles one result type.
 */
#include "src/permissions/mac_tcc_backend.hpp"

#include "platform/bridge_accessibility.hpp"
#include "src/permissions/requirement_table.hpp"

namespace tarnwick::permissions::terminal_tcc {
namespace {

// The Apple Events parameter error: a terminal index outside the table.
constexpr std::int32_t kParameterError = -50;

TccAnswer from_apple_events(std::int32_t status) {
  return TccAnswer{TccInspection::from_apple_events(status), status};
}

// A yes/no answer carries no native status, so the status is 0; false becomes
// NeedsConsentOrDenied, because a bool cannot tell "not asked yet" from "refused".
TccAnswer from_answer(bool granted) { return TccAnswer{TccInspection::from_answer(granted), 0}; }

}  // namespace

std::int32_t automation_status(platform::AppleEventsConsent& consent, std::size_t terminal,
                               bool ask) {
  // The bounds test must stay first: it guards the row access after it, and the target test guards
  // the dereference below.
  if (terminal >= kRequirementRows.size() || !kRequirementRows[terminal].target) {
    return kParameterError;
  }
  return consent.determine(*kRequirementRows[terminal].target, ask);
}

MacTccBackend::MacTccBackend(std::shared_ptr<platform::AppleEventsConsent> consent,
                             std::shared_ptr<platform::Accessibility> accessibility,
                             std::shared_ptr<platform::EventPostingAccess> event_posting)
    : consent_(std::move(consent)),
      accessibility_(std::move(accessibility)),
      event_posting_(std::move(event_posting)) {}

std::shared_ptr<const MacTccBackend> MacTccBackend::linux_defaults() {
  return std::make_shared<const MacTccBackend>(std::make_shared<platform::AppleEventsConsent>(),
                                               std::make_shared<platform::BridgeAccessibility>(),
                                               std::make_shared<platform::EventPostingAccess>());
}

TccAnswer MacTccBackend::inspect(std::size_t index) const {
  switch (index) {
    case 0:
    case 1:
    case 2:
      return from_apple_events(automation_status(*consent_, index, false));
    case 3:
      return from_answer(accessibility_->is_process_trusted());
    case 4:
      return from_answer(event_posting_->preflight());
    // An index above 4 reaches no model and comes back as Failed with status -50.
    default:
      return from_apple_events(kParameterError);
  }
}

TccAnswer MacTccBackend::request_on_worker(std::size_t index) const {
  switch (index) {
    case 0:
    case 1:
    case 2:
      return from_apple_events(automation_status(*consent_, index, true));
    case 3:
      return from_answer(accessibility_->is_process_trusted_with_prompt());
    case 4:
      return from_answer(event_posting_->request());
    default:
      return from_apple_events(kParameterError);
  }
}

}  // namespace tarnwick::permissions::terminal_tcc
