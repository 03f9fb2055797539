/*
 * Releases the stored reference of a screenshot that no Drop keeps. Both functions follow one
 * path: run a rollback that is retried once, return silently if it settled, else log the error and
 * raise the cleanup toast through the core. Neither returns a result, so a caller cannot tell from
 * the call whether the release worked.
 */
#include "src/screenshot_drop/settlement.hpp"

#include "src/capture/registration_settlement.hpp"
#include "src/screenshot_drop/raise.hpp"
#include "src/screenshot_drop/screenshot_toasts.hpp"
#include "support/fatal.hpp"

namespace tarnwick::screenshot_drop {

void settle_registration(capture_store::CaptureStore& store, support::BlockingPool& pool,
                         const core::CoreHandle& core,
                         const capture_store::RegisteredExternal& screenshot) {
  const capture::pipeline::RegistrationSettlement settled =
      capture::pipeline::settle_with_one_retry([&] {
        // May run twice, so it passes the same id and token on each attempt and changes nothing
        // itself.
        return store.rollback_external_registration(pool, screenshot.id, screenshot.token);
      });
  if (settled) return;
  support::diag("an unclaimed screenshot reference could not be released after retry: " +
                settled.error().message());
  raise(core, screenshot_cleanup_failure_toast());
}

void settle_cancelled_adopted_registration(capture_store::CaptureStore& store,
                                           support::BlockingPool& pool,
                                           const core::CoreHandle& core,
                                           const std::string& capture_id, core::DropId drop) {
  const capture::pipeline::RegistrationSettlement settled =
      capture::pipeline::settle_registration_after_failed_show(store, pool, capture_id, drop);
  if (settled) return;
  support::diag("a cancelled screenshot reference could not be released after retry: " +
                settled.error().message());
  raise(core, screenshot_cleanup_failure_toast());
}

}  // namespace tarnwick::screenshot_drop
