/*
 * Decides which toast a snapshot's list holds and how long it dwells. A request passes the parking
 * and priority rules in admit, gets its dwell, a Dismiss button where its outcome calls for one
 * and a new id, and then replaces the list's content. Removing the toast lets a parked request
 * back in through admit. The book's priority describes the toast in the caller's list, so both
 * must change together.
 */
#include "core/actor/notices/toasts.hpp"

#include <algorithm>

#include "support/fatal.hpp"

namespace tarnwick::core {
namespace {

bool has_dismiss_button(const std::vector<ToastAction>& actions) {
  return std::any_of(actions.begin(), actions.end(), [](const ToastAction& action) {
    return std::holds_alternative<ToastActionKind::DismissToast>(action.kind.value);
  });
}

ToastDwell dwell_for(const ToastRequest& request) {
  switch (request.outcome) {
    case ToastOutcome::Success:
      if (request.long_dwell) return ToastDwell::Assistive;
      return request.actions.empty() ? ToastDwell::Success : ToastDwell::Extended;
    case ToastOutcome::Refusal:
      return request.long_dwell ? ToastDwell::Assistive : ToastDwell::Extended;
    case ToastOutcome::UpdateAvailable:
    case ToastOutcome::Failure:
    case ToastOutcome::ActionRequired:
      break;
  }
  return ToastDwell::Persistent;
}

}  // namespace

bool ToastBook::admit(std::vector<Toast>& shown, ToastRequest request) {
  const bool visible = !shown.empty();
  // An empty priority never equals 0, so this parks only behind a visible priority-0 toast. The
  // newest parked request replaces an older one, and true is returned although the list is
  // unchanged.
  if (request.outcome == ToastOutcome::ActionRequired && visible_priority_ == 0) {
    parked_ = std::move(request);
    return true;
  }
  if (visible && request.outcome != ToastOutcome::ActionRequired &&
      shown.front().outcome == ToastOutcome::ActionRequired) {
    if (request.priority != 0) return false;
    if (!visible_priority_) support::fatal("visible toast has priority");
    const Toast& current = shown.front();
    // The copied actions already hold the Dismiss button, and has_dismiss_button keeps a second
    // one from being added on return.
    parked_ = ToastRequest{current.message, current.user_action, current.actions,
                           false,           *visible_priority_,  ToastOutcome::ActionRequired};
  }
  if (visible && visible_priority_ && request.priority > *visible_priority_) return false;

  Toast toast;
  toast.dwell = dwell_for(request);
  toast.outcome = request.outcome;
  toast.message = std::move(request.message);
  toast.user_action = std::move(request.user_action);
  toast.actions = std::move(request.actions);
  if ((request.outcome == ToastOutcome::Failure ||
       request.outcome == ToastOutcome::ActionRequired) &&
      !has_dismiss_button(toast.actions)) {
    toast.actions.push_back(ToastAction::for_kind({ToastActionKind::DismissToast{}}));
  }
  toast.id = ids_.take();
  shown.assign(1, std::move(toast));
  visible_priority_ = request.priority;
  return true;
}

bool ToastBook::remove(std::vector<Toast>& shown, std::uint64_t id) {
  const auto removed = std::erase_if(shown, [id](const Toast& toast) { return toast.id == id; });
  if (removed == 0) return false;
  // This reset must come before admit: with a removed toast's 0 still recorded, a parked notice
  // would only be parked again.
  visible_priority_.reset();
  if (parked_) {
    ToastRequest waiting = std::move(*parked_);
    parked_.reset();
    admit(shown, std::move(waiting));
  }
  return true;
}

void ToastBook::clear_update_toast(std::vector<Toast>& shown) {
  if (shown.empty() || shown.front().outcome != ToastOutcome::UpdateAvailable) return;
  shown.clear();
  visible_priority_.reset();
}

}  // namespace tarnwick::core
