#pragma once
// Undoing a screenshot registration that no Drop keeps: the run's own registration when
// no Drop started for it, or one a started Drop adopted before the Drop was cancelled.
// Each rollback is tried twice at most; a second failure is logged and the user told
// that Tarnwick's records are unfinished (the screenshot itself is never touched).
//
// Threading: blocks the calling thread on the blocking pool and on the core's answer.

#include <string>

#include "core/actor/drop/drop_id.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "src/capture_store/capture_store.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::screenshot_drop {

// Rolls back `screenshot`, registered by this run and adopted by no Drop.
void settle_registration(capture_store::CaptureStore& store, support::BlockingPool& pool,
                         const core::CoreHandle& core,
                         const capture_store::RegisteredExternal& screenshot);

// Rolls back the registration of `capture_id` that `drop` adopted and no longer holds.
void settle_cancelled_adopted_registration(capture_store::CaptureStore& store,
                                           support::BlockingPool& pool,
                                           const core::CoreHandle& core,
                                           const std::string& capture_id, core::DropId drop);

}  // namespace tarnwick::screenshot_drop
