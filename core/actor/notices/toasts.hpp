#pragma once
// Which toast the snapshot shows. At most one toast is visible, chosen by priority (a
// lower number is more important, 0 the most); one action-required notice can wait
// parked until the visible toast goes. The book works on the snapshot's toast list,
// which the caller owns, and never publishes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/actor/loop/id_counter.hpp"
#include "core/model/snapshot/toast.hpp"

namespace tarnwick::core {

struct ToastRequest {
  std::string message;
  std::string user_action;
  std::vector<ToastAction> actions;  // the buttons, in order
  bool long_dwell = false;           // a success or refusal stays longer (assistive)
  std::uint8_t priority = 0;
  ToastOutcome outcome = ToastOutcome::Success;

  bool operator==(const ToastRequest&) const = default;
};

class ToastBook {
 public:
  explicit ToastBook(std::uint64_t first_id = 0)
      : ids_("toast ids are strictly increasing and never reused", first_id) {}

  // Shows the request, parks it, or turns it away (false). `shown` is the snapshot's
  // toast list.
  bool admit(std::vector<Toast>& shown, ToastRequest request);

  // Removes the toast with this id; when one went, the parked request is admitted in its
  // place. False when no such toast was shown.
  bool remove(std::vector<Toast>& shown, std::uint64_t id);

  // Removes a visible update-available toast. The parked request stays parked.
  void clear_update_toast(std::vector<Toast>& shown);

  // The priority of the request the visible toast came from; none when nothing shows.
  std::optional<std::uint8_t> visible_priority() const { return visible_priority_; }
  const std::optional<ToastRequest>& parked() const { return parked_; }

 private:
  // Kept apart from the priority values so that 255 is a priority like any other.
  std::optional<std::uint8_t> visible_priority_;
  std::optional<ToastRequest> parked_;
  IdCounter ids_;
};

}  // namespace tarnwick::core
