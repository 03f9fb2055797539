#pragma once
// The only way into the core actor. Copies share one core queue (64 messages); the
// queue closes when the last copy is gone, and the actor then ends.
//
// `send` waits for room and fails only once the actor has stopped; `try_send` never
// waits and drops the message when the queue is full or closed. A request method sends
// its message with a one-shot reply slot and waits for the answer: an empty result (or
// false for an acknowledgement) means no answer, because the actor has stopped or
// dropped the request while an update installs.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/actor/core_msg.hpp"

namespace tarnwick::core {

class CoreHandle {
 public:
  explicit CoreHandle(std::shared_ptr<CoreQueue> queue);

  bool send(CoreMsg message) const;
  bool try_send(CoreMsg message) const;

  // The single-flight slot's report; sent with try_send, the result is informational.
  bool report_capture_activity(bool held) const;

  std::optional<updater::Work> updater_poll(support::WallInstant wall_now) const;
  bool updater_report(std::uint64_t generation, updater::Report report) const;
  std::optional<bool> update_action(std::uint64_t offer_id, bool install) const;
  std::optional<bool> updater_commit(std::uint64_t generation) const;
  bool updater_release(std::uint64_t generation, std::string problem) const;

  std::optional<AppSnapshot> snapshot() const;
  std::optional<std::vector<HistoryRecord>> history() const;
  std::optional<std::optional<SessionEntry>> session_entry(SessionKey key) const;

  std::optional<PortDispatch> update_settings_fields(
      Settings settings, std::optional<std::vector<std::string>> changed_keys,
      support::MonotonicInstant now) const;

  std::optional<bool> show_toast(ToastRequest request) const;
  std::optional<bool> dismiss_toast(std::uint64_t id) const;

  bool report_abnormal_termination(support::Iso8601Instant at) const;
  bool report_capture_cancelled(support::Iso8601Instant at) const;
  bool report_capture_started(support::Iso8601Instant at) const;
  bool report_capture_ignored(support::Iso8601Instant at) const;
  bool report_storage_degraded(StorageDegradation degradation) const;
  bool report_platform_degraded(PlatformDegradation degradation) const;

  std::optional<PortDispatch> startup_sweep(support::Iso8601Instant at) const;
  bool report_port_outcome(PortRequestToken token, std::uint64_t revision,
                           PortOutcome outcome) const;

  std::optional<bool> consume_permission_ticket(PermissionTicket ticket,
                                                PermissionRequirement requirement) const;
  std::optional<bool> consume_granted_permission(PermissionRequirement requirement) const;

  bool report_screen_reader(bool active) const;

 private:
  // Closes the queue when the last handle lets go of it.
  struct Link {
    explicit Link(std::shared_ptr<CoreQueue> q) : queue(std::move(q)) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();
    std::shared_ptr<CoreQueue> queue;
  };

  // Sends the message `build` makes around a fresh reply slot and waits for the answer.
  template <typename T, typename Build>
  std::optional<T> request(Build build) const {
    auto [reply, answer] = support::OneShot<T>::make();
    if (!send(build(std::move(reply)))) return std::nullopt;
    return answer.wait();
  }
  template <typename Build>
  bool acknowledged(Build build) const {
    return request<Ack>(std::move(build)).has_value();
  }

  std::shared_ptr<Link> link_;
};

}  // namespace tarnwick::core
