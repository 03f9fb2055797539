#pragma once
// The developer harness that asks which native configuration lets VoiceOver and the
// keyboard reach a floating panel, and whether Escape gives focus back to the application
// that was in front. Off unless TARNWICK_SPIKE_HUD_CANDIDATE names a candidate; then the
// default window is hidden, and after a delay a separate window "spike-hud-a11y" with a
// mock session list is built and configured as the candidate says. Every observation is a
// "[HUD-A11Y] " line on standard output, every failure a "[HUD-A11Y] ERROR " line on
// standard error. Nothing of it touches the real HUD.
//
// Threading: setup, building the window and the restore on dismissal run on the main
// thread (the dismissal posts them there); the delay runs on a task thread of the shell
// that only sleeps and posts. SpikeState is guarded by its mutex; the two flags are atomics.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_shell/app_handle.hpp"
#include "support/result.hpp"

namespace tarnwick::windows::spike_hud_a11y {

inline constexpr std::string_view kHarnessLabel = "spike-hud-a11y";
inline constexpr std::string_view kHarnessTitle = "Tarnwick HUD a11y spike";
inline constexpr std::string_view kHarnessPage = "spikes/hud-a11y/index.html";
inline constexpr std::string_view kPanelClass = "TarnwickSpikeHudPanel";
inline constexpr std::string_view kShownEvent = "spike-hud-a11y-shown";
inline constexpr std::string_view kCandidateVariable = "TARNWICK_SPIKE_HUD_CANDIDATE";
inline constexpr std::string_view kShowDelayVariable = "TARNWICK_SPIKE_HUD_SHOW_DELAY_MS";
inline constexpr std::string_view kFocusVariable = "TARNWICK_SPIKE_HUD_FOCUS";
inline constexpr std::string_view kFocusDelayVariable = "TARNWICK_SPIKE_HUD_FOCUS_DELAY_MS";
inline constexpr std::uint64_t kDefaultShowDelayMs = 5000;

// The window configuration under test: A and B reclass the window as a panel (A
// non-activating, focused by makeKeyWindow alone; B activating), C leaves the shell's
// window as it is, D becomes A or B by whether VoiceOver runs.
enum class Candidate { A, B, C, D };
char candidate_letter(Candidate candidate);

// The candidate a raw value names once trimmed and upper-cased; none for anything else.
std::optional<Candidate> parse_candidate(std::string_view raw);
// The show delay a raw value gives once trimmed: an unsigned decimal number, a leading
// "+" allowed; none when it is not such a number.
std::optional<std::uint64_t> parse_show_delay(std::string_view raw);

// The four variables as the process has them (none: unset).
struct SpikeEnvironment {
  std::optional<std::string> candidate;
  std::optional<std::string> show_delay_ms;
  std::optional<std::string> focus;
  std::optional<std::string> focus_delay_ms;

  static SpikeEnvironment from_process();
};

// The show delay the environment asks for; a value that is not a number is reported
// and gives the default.
std::uint64_t show_delay(const SpikeEnvironment& environment);

// The harness page's address: the resolved letter, then the focus and delay values,
// trimmed and given as written.
std::string harness_page(char resolved, const SpikeEnvironment& environment);

// What the dismissal needs of the build: the window's class before the reclass and the
// process id of the application that was in front. Managed for the whole run, also
// while the harness is off.
class SpikeState {
 public:
  SpikeState() = default;
  SpikeState(SpikeState&& other) noexcept;

  void remember_class(std::string class_name);
  void remember_frontmost(std::int32_t pid);
  struct Taken {
    std::optional<std::string> previous_class;
    std::optional<std::int32_t> previous_pid;
  };
  // Both values, leaving none.
  Taken take();

 private:
  std::mutex mutex_;
  std::optional<std::string> previous_class_;
  std::optional<std::int32_t> previous_pid_;
};

// Set once a valid candidate was read; set once the harness window was shown.
bool harness_active();
bool harness_shown();
// Sets both flags: tests run several harnesses in one process, some without the setup's
// delay.
void set_flags_for_tests(bool active, bool shown);

// The setup step: manages SpikeState, and with a valid candidate hides "main" and starts
// the delay that builds the harness; the first form reads the process's variables.
void setup(platform::window_shell::AppHandle& app);
void setup(platform::window_shell::AppHandle& app, const SpikeEnvironment& environment);

// Builds, configures and shows the harness window for `requested` (main thread); the
// error names the step that failed.
support::Result<void, std::string> build_and_show(platform::window_shell::AppHandle& app,
                                                  Candidate requested,
                                                  const SpikeEnvironment& environment);

// Why `command` called from `window` is refused: the harness is off, or the caller is
// not the harness window. None: it may run.
std::optional<std::string> refusal(std::string_view command, std::string_view window);

// Closes the harness window (restoring its class first) and re-activates the application
// that was in front; an error only when a step could not be posted to the main thread.
support::Result<void, std::string> dismiss(platform::window_shell::AppHandle& app);

// Writes "[HUD-A11Y] " and the line to standard output, or "[HUD-A11Y] ERROR " and the
// line to standard error, and flushes it.
void log(std::string_view line);
void log_error(std::string_view line);

}  // namespace tarnwick::windows::spike_hud_a11y
