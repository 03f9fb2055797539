/*
 * Answers consent checks from a table of set statuses and logs each check, with one mutex guarding
 * both the table and the log.
 */
#include "platform/apple_events_consent.hpp"

namespace tarnwick::platform {

std::int32_t AppleEventsConsent::determine(std::string_view bundle_identifier, bool ask_if_needed) {
  std::lock_guard lock(mutex_);
  // Logged before the lookup, so checks of targets without a status are recorded too.
  checks_.push_back(Check{std::string(bundle_identifier), ask_if_needed});
  auto found = statuses_.find(bundle_identifier);
  return found == statuses_.end() ? kNotRunning : found->second;
}

void AppleEventsConsent::set_status(std::string_view bundle_identifier, std::int32_t status) {
  std::lock_guard lock(mutex_);
  statuses_[std::string(bundle_identifier)] = status;
}

std::vector<AppleEventsConsent::Check> AppleEventsConsent::checks() const {
  std::lock_guard lock(mutex_);
  // The copy is made while the lock is still held.
  return checks_;
}

}  // namespace tarnwick::platform
