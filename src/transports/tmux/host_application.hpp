#pragma once
// From a tmux client's process to the terminal application showing it: the walk up
// the process's ancestors to the first running application, its activation, and the
// raise of the one window that shows the tmux session. All of it blocks; it runs
// inside the focus job. The same walk over a captured process table serves the
// detect-only adapter (find_host_application).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/accessibility.hpp"
#include "platform/process_listing.hpp"
#include "platform/running_applications.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::tmux {

inline constexpr int kWalkSteps = 16;

inline constexpr std::string_view kWalkUnreadable =
    "Tarnwick could not read the processes above that tmux client";
inline constexpr std::string_view kWalkAtLauncher =
    "no application is showing that tmux client — the processes above it end at the system "
    "launcher";
inline constexpr std::string_view kWalkNowhere =
    "the processes above that tmux client did not lead anywhere";
inline constexpr std::string_view kWalkTooLong =
    "Tarnwick stopped after 16 steps up from that tmux client without finding an application";

// What came of raising the application's window that shows the session.
struct WindowRaise {
  // The window accepted the raise; identified when its title was the only one holding
  // the marker, not when it was merely the application's only window.
  struct Raised {
    std::string title;
    bool identified = false;
    bool operator==(const Raised&) const = default;
  };
  struct Unreachable {
    std::string text;
    bool operator==(const Unreachable&) const = default;
  };
  struct NoAnswer {
    std::string text;
    bool operator==(const NoAnswer&) const = default;
  };
  struct Ambiguous {
    std::size_t windows = 0;
    bool operator==(const Ambiguous&) const = default;
  };
  struct Refused {
    std::string text;
    bool operator==(const Refused&) const = default;
  };
  struct NoWindow {
    bool operator==(const NoWindow&) const = default;
  };
  struct NotTrusted {
    bool operator==(const NotTrusted&) const = default;
  };

  std::variant<Raised, Unreachable, NoAnswer, Ambiguous, Refused, NoWindow, NotTrusted> value;
  bool operator==(const WindowRaise&) const = default;
};

// What came of bringing the terminal application forward.
struct AppRaise {
  struct Activated {
    std::string name;
    WindowRaise raise;
    bool already_active = false;
    bool operator==(const Activated&) const = default;
  };
  struct ActivationRefused {
    std::string name;
    bool operator==(const ActivationRefused&) const = default;
  };
  struct NotReached {
    std::string text;
    bool operator==(const NotReached&) const = default;
  };

  std::variant<Activated, ActivationRefused, NotReached> value;
  bool operator==(const AppRaise&) const = default;
};

// The time the walk, and then the window raise, may take when started `elapsed` into a
// focus act: min(1.3 s - elapsed - 0.1 s, 0.4 s), the subtraction stopping at zero.
std::chrono::nanoseconds stage_budget(std::chrono::nanoseconds elapsed);

// The parent of a process read with `parent_of`, given the walk's budget and the time the
// walk has already used; none when no time is left or the process is gone.
std::optional<std::int32_t> parent_pid(const platform::ParentProcess& parent_of, std::int32_t pid,
                                       std::chrono::nanoseconds budget,
                                       std::chrono::nanoseconds elapsed);

// A parent look-up of the live walk: (process id, walk budget, time since the walk
// started) to the parent process id.
using LiveParentLookup = std::function<std::optional<std::int32_t>(
    std::int32_t, std::chrono::nanoseconds, std::chrono::nanoseconds)>;

// Walks up from the process to the first running application that may be activated;
// its process id, or why none was found. The budget is measured on `clock`.
support::Result<std::int32_t, std::string> walk_to_application(
    std::int32_t pid, std::chrono::nanoseconds budget,
    const platform::RunningApplications& applications, const support::ClockPort& clock,
    const LiveParentLookup& parent);

struct Activation {
  std::string name;  // the localized name, or "the terminal application"
  bool accepted = false;
  bool already_active = false;
};

// Unhides and activates the application with this process id; none when no running
// application has it.
std::optional<Activation> request_activation(platform::RunningApplications& applications,
                                             std::int32_t pid);

struct ChosenWindow {
  std::size_t index = 0;
  bool identified = false;
  bool operator==(const ChosenWindow&) const = default;
};
struct AmbiguousWindows {
  std::size_t windows = 0;
  bool operator==(const AmbiguousWindows&) const = default;
};

// The window showing the session: the only title holding the marker, else the only
// window; ambiguous (with the number of windows given) otherwise.
std::variant<ChosenWindow, AmbiguousWindows> choose_window(
    const std::vector<std::pair<std::string, platform::AxElement>>& windows,
    std::string_view marker);

// Raises the window of the application that shows the marker (the session's socket
// path). `focus_start` is when the focus act began, read on `clock`.
WindowRaise raise_window(platform::Accessibility& accessibility, const support::ClockPort& clock,
                         std::int32_t application_pid, std::string_view marker,
                         support::MonotonicInstant focus_start);

// The application stage of a focus: walk from the client's process, activate the
// application found and raise its window. A client without a process id is not reached.
// `focus_start` is when the focus act began, read on `clock`.
AppRaise bring_forward(platform::RunningApplications& applications,
                       platform::Accessibility& accessibility,
                       const platform::ParentProcess& parent_of, const support::ClockPort& clock,
                       std::optional<std::int32_t> client_pid, std::string_view marker,
                       support::MonotonicInstant focus_start);

template <typename Host>
struct FoundHost {
  std::int32_t pid = 0;
  Host host;
};

// The same walk over a captured process table: `parent` gives a process's parent from
// the table, `host_test` the host a process stands for, if any.
template <typename Host>
support::Result<FoundHost<Host>, std::string> find_host_application(
    std::int32_t pid, const std::function<std::optional<std::int32_t>(std::int32_t)>& parent,
    const std::function<std::optional<Host>(std::int32_t)>& host_test) {
  for (int steps = 0;;) {
    if (steps >= kWalkSteps) return support::unexpected(std::string(kWalkTooLong));
    if (pid < 0) return support::unexpected(std::string(kWalkAtLauncher));
    if (std::optional<Host> host = host_test(pid)) {
      return FoundHost<Host>{pid, std::move(*host)};
    }
    if (pid < 2) return support::unexpected(std::string(kWalkAtLauncher));
    std::optional<std::int32_t> next = parent(pid);
    if (!next || *next < 0) return support::unexpected(std::string(kWalkUnreadable));
    ++steps;
    if (*next == pid) return support::unexpected(std::string(kWalkNowhere));
    pid = *next;
  }
}

}  // namespace tarnwick::transports::tmux
