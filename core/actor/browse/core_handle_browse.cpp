// The handle's bundle-edit, browse and session-jump requests.
#include "core/actor/loop/core_handle.hpp"

namespace tarnwick::core {

using JumpAnswer = support::Result<void, CoreError>;

// The arguments are moved into the message, and the call blocks until the actor replies. An empty
// result means that no answer came, not that the edit was refused.
std::optional<ContextBundleEditResult> CoreHandle::edit_context_bundle(
    std::string expected_drop_id, std::optional<std::vector<std::string>> expected_order,
    ContextBundleEdit edit) const {
  // The lambda may capture by reference because request() runs it once, on this thread, before it
  // waits for the answer.
  return request<ContextBundleEditResult>([&](auto reply) {
    return msg::EditContextBundle{std::move(expected_drop_id), std::move(expected_order),
                                  std::move(edit), std::move(reply)};
  });
}

std::optional<ContextBundleEditResult> CoreHandle::apply_context_bundle_input(
    std::string expected_drop_id, ContextInputFeedback feedback) const {
  return request<ContextBundleEditResult>([&](auto reply) {
    return msg::ApplyContextBundleInput{std::move(expected_drop_id), std::move(feedback),
                                        std::move(reply)};
  });
}

std::optional<bool> CoreHandle::refuse_drop_bundle_item(std::string drop_id, std::string capture_id,
                                                        ContextBundleAvailability availability,
                                                        support::Iso8601Instant at) const {
  return request<bool>([&](auto reply) {
    return msg::RefuseDropBundleItem{std::move(drop_id), std::move(capture_id), availability,
                                     std::move(at), std::move(reply)};
  });
}

std::optional<BrowseStart> CoreHandle::begin_browse() const {
  return request<BrowseStart>([&](auto reply) { return msg::BeginBrowse{std::move(reply)}; });
}

// An empty optional is no answer at all, which is different from an answered false.
std::optional<bool> CoreHandle::cancel_browse() const {
  return request<bool>([&](auto reply) { return msg::CancelBrowse{std::move(reply)}; });
}

// The outer optional is empty when no answer came; the inner result carries the error of a jump
// the core refused.
std::optional<JumpAnswer> CoreHandle::jump_to_session(SessionKey key) const {
  return request<JumpAnswer>([&](auto reply) {
    // The clock is read while the message is built, before it waits for room in the queue, so the
    // actor works from the time of the request.
    return msg::JumpToSession{std::move(key), clock_->monotonic_now(), std::move(reply)};
  });
}

std::optional<JumpAnswer> CoreHandle::jump_to_session_slot(SlotNumber slot,
                                                           SessionKey expected_key) const {
  return request<JumpAnswer>([&](auto reply) {
    return msg::JumpToSessionSlot{slot, std::move(expected_key), clock_->monotonic_now(),
                                  std::move(reply)};
  });
}

}  // namespace tarnwick::core
