/*
 * Answers accessibility calls from applications registered by process id. A caller gets an
 * application element, reads "AXWindows" from it to obtain window elements, then reads "AXTitle"
 * or performs "AXRaise" on those. Elements are plain numbers that are decoded and looked up again
 * on each call, so they own nothing and may outlast what they name. One mutex guards the script
 * and the records of raises, time-outs and trust prompts. The trust flag is only reported; it does
 * not block the other calls.
 */
#include "platform/scripted_accessibility.hpp"

namespace tarnwick::platform {
namespace {

// Handles: the application's process id in the high half, the window's position plus
// one in the low half (zero for the application itself).
AxElement element_for(std::int32_t pid, std::uint32_t window) {
  // For process 500 and its second window the handle is 500 * 2^32 + 2; `pid_of` gives back 500
  // and `window_index_of` gives 2.
  return AxElement{(static_cast<std::uint64_t>(static_cast<std::uint32_t>(pid)) << 32) | window};
}
std::int32_t pid_of(AxElement element) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(element.handle >> 32));
}
std::uint32_t window_index_of(AxElement element) {
  return static_cast<std::uint32_t>(element.handle & 0xffffffffu);
}

// The statuses of a read or an action the element does not support.
constexpr std::int32_t kAttributeUnsupported = -25205;
constexpr std::int32_t kActionUnsupported = -25206;

}  // namespace

void ScriptedAccessibility::set_trusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

// Replaces the whole script of an id already present. Handles hold only a position, so older ones
// then name whatever window stands at that place in the new list. Recorded raises and time-outs
// stay.
void ScriptedAccessibility::add(std::int32_t pid, ScriptedApplication application) {
  std::lock_guard lock(mutex_);
  applications_[pid] = std::move(application);
}

bool ScriptedAccessibility::is_process_trusted() const {
  std::lock_guard lock(mutex_);
  return trusted_;
}

// Asking changes only the count, which also rises when trust is already set.
bool ScriptedAccessibility::is_process_trusted_with_prompt() {
  std::lock_guard lock(mutex_);
  ++trust_prompts_;
  return trusted_;
}

int ScriptedAccessibility::trust_prompts() const {
  std::lock_guard lock(mutex_);
  return trust_prompts_;
}

std::optional<AxElement> ScriptedAccessibility::application_element(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  if (!applications_.contains(pid)) return std::nullopt;
  return element_for(pid, 0);
}

// The element is ignored, so even one that names no application is accepted and its time-out
// recorded.
bool ScriptedAccessibility::set_timeout(AxElement, std::chrono::nanoseconds timeout) {
  std::lock_guard lock(mutex_);
  timeouts_.push_back(timeout);
  return true;
}

// The caller must hold `mutex_`: locking here would deadlock with `attribute` and
// `perform_action`. The pointer leads into `applications_`, so it must not be used after the lock
// is released.
const ScriptedWindow* ScriptedAccessibility::window_of(AxElement element) const {
  auto found = applications_.find(pid_of(element));
  std::uint32_t index = window_index_of(element);
  if (found == applications_.end() || index == 0) return nullptr;
  const auto* windows = std::get_if<std::vector<ScriptedWindow>>(&found->second.windows);
  // Positions count from one: with three windows, 1 to 3 map to items 0 to 2, and 4 gives null.
  if (windows == nullptr || index > windows->size()) return nullptr;
  return &(*windows)[index - 1];
}

support::Result<std::optional<AxValue>, AxError> ScriptedAccessibility::attribute(
    AxElement element, std::string_view name) {
  std::lock_guard lock(mutex_);
  if (window_index_of(element) == 0 && name == "AXWindows") {
    auto found = applications_.find(pid_of(element));
    if (found == applications_.end()) {
      return support::unexpected(AxError::from_status(kAttributeUnsupported, std::string(name)));
    }
    const ScriptedApplication& application = found->second;
    // The error is ruled out first, so the `std::get` of the list below cannot throw. The two
    // flags are then tested ahead of the list and override whatever windows it holds.
    if (const auto* error = std::get_if<AxError>(&application.windows)) {
      return support::unexpected(*error);
    }
    // A success holding an empty optional means the attribute exists but has no value, which
    // callers can tell from an error.
    if (application.windows_without_value) return std::optional<AxValue>();
    if (application.windows_not_a_list) return std::optional<AxValue>(AxValue{std::string("x")});
    const auto& windows = std::get<std::vector<ScriptedWindow>>(application.windows);
    std::vector<AxValue> items;
    for (std::uint32_t i = 0; i < windows.size(); ++i) {
      // The position is shifted by one because zero in the low half stands for the application
      // itself.
      items.emplace_back().value.emplace<AxElement>(element_for(pid_of(element), i + 1));
    }
    return std::optional<AxValue>(AxValue{std::move(items)});
  }
  const ScriptedWindow* window = window_of(element);
  // Also reached for an application element asked for another attribute, for "AXWindows" asked of
  // a window, and for a handle whose window is gone.
  if (window == nullptr || name != "AXTitle") {
    return support::unexpected(AxError::from_status(kAttributeUnsupported, std::string(name)));
  }
  if (const auto* error = std::get_if<AxError>(&window->title)) return support::unexpected(*error);
  const auto& title = std::get<std::optional<std::string>>(window->title);
  if (!title) return std::optional<AxValue>();
  return std::optional<AxValue>(AxValue{*title});
}

std::optional<AxError> ScriptedAccessibility::perform_action(AxElement element,
                                                             std::string_view action) {
  std::lock_guard lock(mutex_);
  const ScriptedWindow* window = window_of(element);
  if (window == nullptr || action != "AXRaise") {
    return AxError::from_status(kActionUnsupported, std::string(action));
  }
  // A scripted error returns before the raise is recorded, so `raised` lists accepted raises only.
  if (window->raise_error) return window->raise_error;
  const auto* title = std::get_if<std::optional<std::string>>(&window->title);
  // `title` is null when the script gives an error for the title; such a window can still be
  // raised and is recorded as empty text, like one without a title.
  raised_.push_back(title && *title ? **title : std::string());
  return std::nullopt;
}

std::vector<std::string> ScriptedAccessibility::raised() const {
  std::lock_guard lock(mutex_);
  return raised_;
}

std::vector<std::chrono::nanoseconds> ScriptedAccessibility::timeouts() const {
  std::lock_guard lock(mutex_);
  return timeouts_;
}

}  // namespace tarnwick::platform
