/*
 * Keeps the retry rule apart from the store call, so the rule runs on any callable.
 */
#include "src/capture/registration_settlement.hpp"

namespace tarnwick::capture::pipeline {

RegistrationSettlement settle_with_one_retry(
    const std::function<RegistrationSettlement()>& rollback) {
  RegistrationSettlement first = rollback();
  // Any success ends it here, whichever rollback value it holds.
  if (first.has_value()) return first;
  return rollback();
}

RegistrationSettlement settle_registration_after_failed_show(capture_store::CaptureStore& store,
                                                             support::BlockingPool& pool,
                                                             std::string capture_id,
                                                             core::DropId drop_id) {
  // Capturing by reference is enough because both calls finish before this function returns.
  return settle_with_one_retry(
      [&] { return store.rollback_adopted_external_registration(pool, capture_id, drop_id); });
}

}  // namespace tarnwick::capture::pipeline
