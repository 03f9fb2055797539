#pragma once
// Releasing a screenshot registration whose Drop could not be shown in the HUD: the
// Drop leaves the registration's claims and, when it had adopted the registration, the
// registration is rolled back. A failure (a blocking job that never finished included)
// is tried once more, right away; a second failure is handed back for the caller to
// report.
//
// Threading: blocks the calling thread on the store's blocking pool.

#include <functional>
#include <string>

#include "core/actor/drop/drop_id.hpp"
#include "src/capture_store/capture_store.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::capture::pipeline {

using RegistrationSettlement =
    support::Result<capture_store::ExternalRegistrationRollback, capture_store::CaptureExportError>;

RegistrationSettlement settle_registration_after_failed_show(capture_store::CaptureStore& store,
                                                             support::BlockingPool& pool,
                                                             std::string capture_id,
                                                             core::DropId drop_id);

// The attempts themselves: `rollback` is called at most twice, until it succeeds.
RegistrationSettlement settle_with_one_retry(
    const std::function<RegistrationSettlement()>& rollback);

}  // namespace tarnwick::capture::pipeline
