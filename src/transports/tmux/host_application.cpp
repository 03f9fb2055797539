/*
 * Takes a tmux client's process id up to a running application, activates that application, then
 * tries to bring forward the one window whose title holds the marker. bring_forward drives the
 * sequence: walk_to_application finds the process id, request_activation acts on it, and
 * raise_window reads the window titles and leaves the choice to choose_window. The walk and the
 * raise each take a fresh stage_budget measured from the same focus_start, so a slow walk leaves
 * less for the raise. Failures come back as values that say how far the act got.
 */
#include "src/transports/tmux/host_application.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "src/transports/tmux/injection_budget.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::tmux {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr nanoseconds kStageCap = 400ms;
// Held back from the focus total, so a stage that uses up its budget still ends 100 ms before the
// focus does.
constexpr nanoseconds kStageSlack = 100ms;
constexpr nanoseconds kMessagingCap = 250ms;
constexpr nanoseconds kMessagingFloor = 10ms;

// The raise's clock: what is left of its budget, and the messaging time-out derived
// from it.
class RaiseClock {
 public:
  // The budget starts counting at construction, so this is built right after the budget is worked
  // out.
  RaiseClock(const support::ClockPort& clock, nanoseconds budget)
      : clock_(clock), budget_(budget), start_(clock.monotonic_now()) {}
  nanoseconds left() const { return saturating_sub(budget_, clock_.monotonic_now() - start_); }
  // The time left, held between 10 ms and 250 ms: 300 ms left gives 250 ms, 120 ms gives 120 ms, 4
  // ms gives 10 ms. Because of the floor a last call may overrun the budget slightly.
  nanoseconds messaging_timeout() const {
    nanoseconds remaining = left();
    return remaining <= kMessagingFloor ? kMessagingFloor : std::min(remaining, kMessagingCap);
  }

 private:
  const support::ClockPort& clock_;
  nanoseconds budget_;
  support::MonotonicInstant start_;
};

}  // namespace

// With a 1.3 s total, a stage starting at 0.2 s gets the 400 ms cap, one starting at 1 s gets 200
// ms, and one starting at 1.2 s or later gets nothing.
nanoseconds stage_budget(nanoseconds elapsed) {
  return std::min(saturating_sub(saturating_sub(kFocusBudget.total, elapsed), kStageSlack),
                  kStageCap);
}

std::optional<std::int32_t> parent_pid(const platform::ParentProcess& parent_of, std::int32_t pid,
                                       nanoseconds budget, nanoseconds elapsed) {
  // Checked before the read; a read already under way is not cut short.
  if (saturating_sub(budget, elapsed) <= nanoseconds(0)) return std::nullopt;
  return parent_of(pid);
}

support::Result<std::int32_t, std::string> walk_to_application(
    std::int32_t pid, nanoseconds budget, const platform::RunningApplications& applications,
    const support::ClockPort& clock, const LiveParentLookup& parent) {
  auto start = clock.monotonic_now();
  // Sixteen processes at most are tested, the starting one included. The limit also ends a loop of
  // several processes, which the check for a process that is its own parent does not catch.
  for (int step = 0; step < kWalkSteps; ++step) {
    auto application = applications.find(pid);
    // A running application that may not be activated is passed over and the walk goes on to its
    // parent.
    if (application && application->activation_policy != platform::ActivationPolicy::Prohibited) {
      return pid;
    }
    // Comes after the application test, so a process id below 2 is still tested itself but its
    // parent is never asked for.
    if (pid < 2) return support::unexpected(std::string(kWalkAtLauncher));
    auto next = parent(pid, budget, clock.monotonic_now() - start);
    // An exhausted budget ends here too, since parent_pid gives none for it just as for a failed
    // read.
    if (!next) return support::unexpected(std::string(kWalkUnreadable));
    if (*next == pid || *next < 0) return support::unexpected(std::string(kWalkNowhere));
    pid = *next;
  }
  return support::unexpected(std::string(kWalkTooLong));
}

std::optional<Activation> request_activation(platform::RunningApplications& applications,
                                             std::int32_t pid) {
  auto application = applications.find(pid);
  if (!application) return std::nullopt;
  Activation activation;
  // An application without a localized name still needs something to be called in the report.
  activation.name = application->localized_name.value_or("the terminal application");
  if (application->hidden) applications.unhide(pid);
  // Taken from the record found before activation, so it tells whether the application was in
  // front already.
  activation.already_active = application->active;
  activation.accepted = applications.activate(pid);
  return activation;
}

std::variant<ChosenWindow, AmbiguousWindows> choose_window(
    const std::vector<std::pair<std::string, platform::AxElement>>& windows,
    std::string_view marker) {
  // An empty marker would be found in every title, so it goes straight to the single-window rule.
  if (!marker.empty()) {
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].first.find(marker) != std::string::npos) marked.push_back(i);
    }
    if (marked.size() == 1) return ChosenWindow{marked.front(), true};
    // Several marked titles do not fall through to the rule below; the count given is of all
    // windows, not just the marked ones.
    if (marked.size() > 1) return AmbiguousWindows{windows.size()};
  }
  // No title held the marker. A lone window is taken but not called identified; three windows give
  // AmbiguousWindows{3}.
  if (windows.size() == 1) return ChosenWindow{0, false};
  return AmbiguousWindows{windows.size()};
}

WindowRaise raise_window(platform::Accessibility& accessibility, const support::ClockPort& clock,
                         std::int32_t application_pid, std::string_view marker,
                         support::MonotonicInstant focus_start) {
  using R = WindowRaise;
  // Without the accessibility permission nothing else is tried, whatever time is left.
  if (!accessibility.is_process_trusted()) return R{R::NotTrusted{}};
  nanoseconds budget = stage_budget(clock.monotonic_now() - focus_start);
  if (budget <= nanoseconds(0)) {
    return R{R::Unreachable{"the focus ran out of time before its windows could be reached"}};
  }
  RaiseClock raise_time(clock, budget);
  auto application = accessibility.application_element(application_pid);
  if (!application) return R{R::Unreachable{"its window list could not be opened"}};

  // Set again before each exchange with an element, because the time left shrinks as the raise
  // goes on.
  accessibility.set_timeout(*application, raise_time.messaging_timeout());
  auto list = accessibility.attribute(*application, "AXWindows");
  if (!list) {
    if (list.error().cannot_complete()) {
      return R{R::NoAnswer{"its window list did not answer within the messaging timeout"}};
    }
    return R{
        R::Unreachable{fmt::format("its windows could not be read ({})", list.error().display())}};
  }
  // The read succeeded but gave no value, which counts as having no windows rather than as a
  // failure.
  if (!*list) return R{R::NoWindow{}};
  const auto* items = (*list)->as_array();
  if (items == nullptr) return R{R::Unreachable{"its window list could not be read"}};

  std::vector<std::pair<std::string, platform::AxElement>> windows;
  std::size_t unreadable = 0;
  for (const auto& item : *items) {
    auto window = item.as_element();
    if (!window) continue;
    // Checked for each window, so an application with many slow windows cannot hold the focus past
    // its budget by more than one exchange.
    if (raise_time.left() <= nanoseconds(0)) {
      return R{R::Unreachable{"the focus ran out of time while reading its windows"}};
    }
    accessibility.set_timeout(*window, raise_time.messaging_timeout());
    auto title = accessibility.attribute(*window, "AXTitle");
    if (!title) {
      // Counted rather than dropped, because the unread title might be the one holding the marker.
      ++unreadable;
      continue;
    }
    std::string text;
    // A missing or non-text title becomes an empty one; the window still counts towards the
    // choice.
    if (*title) text = (*title)->as_string().value_or("");
    windows.emplace_back(std::move(text), *window);
  }
  if (windows.empty() && unreadable == 0) return R{R::NoWindow{}};

  auto choice = choose_window(windows, marker);
  const auto* chosen = std::get_if<ChosenWindow>(&choice);
  // One unreadable title spoils even a clear match, as that window might hold the marker too. Two
  // titles read and one not gives Ambiguous{3}.
  if (chosen == nullptr || unreadable > 0) return R{R::Ambiguous{windows.size() + unreadable}};
  if (raise_time.left() <= nanoseconds(0)) {
    return R{R::Unreachable{"the focus ran out of time before its window could be raised"}};
  }
  const auto& [title, element] = windows[chosen->index];
  accessibility.set_timeout(element, raise_time.messaging_timeout());
  if (auto error = accessibility.perform_action(element, "AXRaise")) {
    if (error->cannot_complete()) {
      return R{R::NoAnswer{"its window did not answer within the messaging timeout"}};
    }
    return R{R::Refused{fmt::format("its window refused to come forward ({})", error->display())}};
  }
  return R{R::Raised{title, chosen->identified}};
}

AppRaise bring_forward(platform::RunningApplications& applications,
                       platform::Accessibility& accessibility,
                       const platform::ParentProcess& parent_of, const support::ClockPort& clock,
                       std::optional<std::int32_t> client_pid, std::string_view marker,
                       support::MonotonicInstant focus_start) {
  if (!client_pid) {
    return AppRaise{
        AppRaise::NotReached{"tmux did not report which process is showing that client"}};
  }
  nanoseconds budget = stage_budget(clock.monotonic_now() - focus_start);
  auto found = walk_to_application(
      *client_pid, budget, applications, clock,
      [&parent_of](std::int32_t pid, nanoseconds walk_budget, nanoseconds elapsed) {
        return parent_pid(parent_of, pid, walk_budget, elapsed);
      });
  if (!found) return AppRaise{AppRaise::NotReached{found.error()}};
  auto activation = request_activation(applications, *found);
  // The application may have quit between the end of the walk and this look-up.
  if (!activation) {
    return AppRaise{
        AppRaise::NotReached{"the application showing that client is no longer running"}};
  }
  if (!activation->accepted) return AppRaise{AppRaise::ActivationRefused{activation->name}};
  // A window that could not be raised does not undo the activation: the result is still Activated,
  // with the window's own outcome inside it.
  return AppRaise{AppRaise::Activated{
      activation->name, raise_window(accessibility, clock, *found, marker, focus_start),
      activation->already_active}};
}

}  // namespace tarnwick::transports::tmux
