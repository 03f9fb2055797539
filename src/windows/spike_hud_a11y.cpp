/*
 * Runs an accessibility trial of an overlay window whose focus behaviour depends on a candidate
 * letter read from the environment. setup parses that letter, hides the main window and starts a
 * delay on a task thread, which then posts build_and_show to the main thread. There the frontmost
 * application is recorded, the hidden window is built, reclassed and restyled as the candidate
 * needs, and finally shown. SpikeState carries the recorded process id and original class over to
 * dismiss, which posts the undo steps in order: class, window, frontmost application. Two atomic
 * flags publish the progress, and refusal reads the first to gate commands.
 */
#include "src/windows/spike_hud_a11y.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "src/shell/panel_window.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace tarnwick::windows::spike_hud_a11y {
namespace {

namespace ws = platform::window_shell;

constexpr std::string_view kLinePrefix = "[HUD-A11Y]";
constexpr std::string_view kMainLabel = "main";
constexpr double kHarnessWidth = 560;
constexpr double kHarnessHeight = 520;
// The overlay configuration every candidate shares: the floating level, and
// CanJoinAllSpaces | FullScreenAuxiliary.
constexpr int kOverlayLevel = 3;
// 257 is 1 | 256: bit 0 for CanJoinAllSpaces and bit 8 for FullScreenAuxiliary.
constexpr std::uint64_t kOverlayCollectionBehavior = 257;
// A titled, closable, miniaturizable, resizable window: what the shell builds.
constexpr std::uint64_t kShellWindowStyleMask = 0xF;
// Lets a panel become key while another application stays active. set_style_mask adds it for
// candidate A, turning 0xF into 0x8F.
constexpr std::uint64_t kNonactivatingPanel = 0x80;
// Candidate B keeps an activating panel: NonactivatingPanel and the bits AppKit names no
// style for (0x20, 0x200, 0x400, 0x800 and every bit from 0x10000 up) are cleared.
constexpr std::uint64_t kActivatingPanelKeep = 0xF15F;
// Key-value observing swaps an observed object's class for a generated subclass whose name starts
// like this, so the prefix on a live class means that observers are registered.
constexpr std::string_view kKvoPrefix = "NSKVONotifying_";

// Raised by setup once a valid candidate is parsed, before any window exists. dismiss leaves both
// flags as they are, so they tell that the harness was started and shown, not that it is still
// open.
std::atomic<bool> HARNESS_ACTIVE{false};
std::atomic<bool> HARNESS_SHOWN{false};

void write_line(std::FILE* stream, std::string_view text) {
  // The newline is joined to the text first so that the line goes out in a single fwrite. The
  // flush makes it appear at once even when the stream is a pipe, which stdio would otherwise
  // buffer in blocks.
  const std::string line = fmt::format("{}\n", text);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// Unset gives nullopt, while set but empty gives an empty string. setup depends on the difference:
// an unset candidate leaves the harness silently inert, an empty one is refused with an error. The
// name is copied because getenv needs a terminated string.
std::optional<std::string> variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string trimmed(std::string_view raw) {
  // The owned copy is made within this one expression, while the temporary from to_valid_utf8
  // still lives, so the result never refers to freed text.
  return std::string(support::trim_white_space(support::to_valid_utf8(raw)));
}

// The value as the diagnostic lines quote it: in double quotes, with quotes, backslashes
// and control characters escaped, so that a stray line break cannot forge a line.
std::string quoted_value(std::string_view raw) {
  std::string out = "\"";
  for (const char c : support::to_valid_utf8(raw)) {
    // Compared as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be negative,
    // fall below 0x20 and be escaped as a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Turns D into A or B, so later steps never see D. VoiceOver is read once per build; switching it
// on or off afterwards does not change a harness that is already built.
Candidate resolve(ws::AppHandle& app, Candidate requested) {
  if (requested != Candidate::D) return requested;
  const bool voice_over = app.desktop().voice_over_enabled();
  const Candidate resolved = voice_over ? Candidate::B : Candidate::A;
  log(fmt::format("candidate D adaptive resolution: voiceOverEnabled={} -> {}", voice_over,
                  candidate_letter(resolved)));
  return resolved;
}

// Has to run before the harness is shown, since showing it may change which application is in
// front. With none reported, the state keeps no process id and dismiss logs that there is nothing
// to restore.
void remember_frontmost(ws::AppHandle& app, SpikeState& state) {
  const auto frontmost = app.desktop().applications().frontmost();
  if (!frontmost) {
    log_error("no frontmost application reported — Esc will have nothing to restore");
    return;
  }
  state.remember_frontmost(frontmost->pid);
  log(fmt::format("remembered previous frontmost app: {} (pid {})",
                  frontmost->localized_name.value_or("<unnamed>"), frontmost->pid));
  // Only logged: the process id stays recorded and the harness still opens, but restoring Tarnwick
  // to itself would prove nothing.
  if (frontmost->pid == static_cast<std::int32_t>(::getpid())) {
    log_error(
        "the frontmost app at show time is Tarnwick itself — the trial precondition (another app "
        "in front) was NOT met, so the Esc restore observation is void");
  }
}

// The native window of the harness: the one hosting its page, made here when the shell
// window has none yet.
support::Result<std::int64_t, std::string> native_window(ws::AppHandle& app) {
  auto shell_window = shell::panel_window::ns_window(app, kHarnessLabel);
  if (!shell_window) return support::unexpected(shell_window.error());
  ws::AppKitPanels& panels = app.desktop().panels();
  // A window already hosting the page is reused, so calling this again for the same page does not
  // create a second one.
  if (auto hosting = panels.window_hosting(kHarnessLabel)) return *hosting;
  ws::PanelConfig config;
  // The new panel takes the shell window's class name, so reclass starts from, and later
  // remembers, the class that the shell uses.
  config.class_name = shell_window->class_name;
  config.frame = ws::Rect{0, 0, kHarnessWidth, kHarnessHeight};
  config.style_mask = kShellWindowStyleMask;
  config.title = std::string(kHarnessTitle);
  config.content_label = std::string(kHarnessLabel);
  return panels.create(std::move(config));
}

// Swaps the live window's class for kPanelClass. The order matters: the old name is read first
// because the swap overwrites it, sizes are compared before anything is touched, and the old name
// is stored only after the swap is confirmed.
support::Result<void, std::string> reclass(ws::AppHandle& app, std::int64_t window,
                                           SpikeState& state) {
  ws::AppKitPanels& panels = app.desktop().panels();
  const auto live = panels.panel(window);
  if (!live) return support::unexpected(std::string("the harness window is gone"));
  const std::string old_class = live->config.class_name;
  // Declared with the first harness; later ones reuse the class.
  (void)panels.declare_class(std::string(kPanelClass), "NSPanel",
                             panels.instance_size("NSPanel").value_or(0));
  const std::size_t live_size = panels.instance_size(old_class).value_or(0);
  const std::size_t panel_size = panels.instance_size(kPanelClass).value_or(0);
  // object_setClass changes the class pointer but not the memory already allocated. If the sizes
  // differed, methods of the new class could reach instance variables outside the object.
  if (live_size != panel_size) {
    return support::unexpected(
        fmt::format("refusing to reclass: instance size mismatch ({} = {} bytes, {} = {} bytes)",
                    old_class, live_size, kPanelClass, panel_size));
  }
  // A warning only; the swap goes ahead. dismiss answers the hazard by putting this same observed
  // class back before it closes the window.
  if (old_class.starts_with(kKvoPrefix)) {
    log_error(fmt::format(
        "reclass hazard: the live class is the KVO subclass {}. Key-value observers of the "
        "window are still registered against it, and removing them when the window closes "
        "could raise once the class is swapped; the original class is restored before the "
        "window is closed.",
        old_class));
  }
  log_error(fmt::format(
      "reclass hazard: object_setClass replaces the whole method table, so ALL of {}'s "
      "overrides are dropped — not only the canBecomeKeyWindow/canBecomeMainWindow pair that {} "
      "re-declares.",
      old_class, kPanelClass));
  panels.set_class(window, std::string(kPanelClass));
  // Read back instead of assuming that the swap worked. A window that vanished meanwhile shows up
  // as "<gone>" and takes the same error path.
  const auto after = panels.panel(window);
  const std::string now_class = after ? after->config.class_name : std::string("<gone>");
  if (now_class != kPanelClass) {
    return support::unexpected(fmt::format(
        "reclass did not take effect: class is still {} (was {})", now_class, old_class));
  }
  log(fmt::format("reclassed {} -> {}", old_class, now_class));
  // Stored only after a confirmed swap, so that dismiss never sets a class on a window that was
  // not changed.
  state.remember_class(old_class);
  return {};
}

void set_style_mask(ws::AppHandle& app, std::int64_t window, Candidate resolved) {
  ws::AppKitPanels& panels = app.desktop().panels();
  const std::uint64_t mask = panels.panel(window).value_or(ws::NativePanel{}).config.style_mask;
  // For A, 0xF | 0x80 gives 0x8F. For B, 0x8F & 0xF15F gives 0xF: the nonactivating bit goes and
  // the four basic window bits stay. Candidate C never gets here.
  const std::uint64_t next =
      resolved == Candidate::A ? mask | kNonactivatingPanel : mask & kActivatingPanelKeep;
  panels.set_style_mask(window, next);
  log(fmt::format("style mask set to {:#x} (NonactivatingPanel={})", next,
                  (next & kNonactivatingPanel) != 0));
}

// Makes the window visible and then key. Candidate A leaves before focus_window, because that call
// would activate the application and spoil what A is meant to show; B and C share the activating
// path.
support::Result<void, std::string> show(ws::AppHandle& app, std::int64_t window,
                                        Candidate resolved) {
  if (auto shown = app.show_window(kHarnessLabel); !shown) {
    return support::unexpected("show failed: " + shown.error());
  }
  ws::AppKitPanels& panels = app.desktop().panels();
  // Plain ordering to the front can leave the window behind the active application's windows; this
  // variant raises it even though Tarnwick is normally not active at this point.
  panels.order_front_regardless(window);
  if (resolved == Candidate::A) {
    panels.make_key(window);
    log("candidate A: makeKeyWindow only — the application was deliberately NOT activated");
    return {};
  }
  if (auto focused = app.focus_window(kHarnessLabel); !focused) {
    return support::unexpected("set_focus failed: " + focused.error());
  }
  // The shell's focus call makes the window key and activates the application.
  panels.make_key(window);
  app.desktop().set_application_active(true);
  log(fmt::format(
      "candidate {}: focus acquired through the window shell's set_focus — the application was "
      "activated",
      candidate_letter(resolved)));
  return {};
}

// Sleeps on a task thread so that the event loop keeps running, then moves to the main thread,
// which build_and_show insists on. The environment is captured by value because the caller's
// object may be gone by then. setup has long returned, so failures can only be logged.
void run_after_delay(ws::AppHandle& app, Candidate requested, SpikeEnvironment environment,
                     std::uint64_t delay_ms) {
  // On the shell's task threads, which the shell joins before it goes: the delay never
  // outlives the application it posts to.
  const bool started = app.spawn([&app, requested, environment = std::move(environment), delay_ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const bool posted = app.run_on_main_thread([&app, requested, environment] {
      if (auto built = build_and_show(app, requested, environment); !built) {
        log_error("harness window setup failed: " + built.error());
      }
    });
    if (!posted) log_error("could not reach the main thread: the event loop accepts no more work");
  });
  if (!started) log_error("could not start the harness delay: the shell is shutting down");
}

// Existence is checked inside the posted task, on the main thread, and a missing main window is
// not an error. A failure here is logged and does not stop the harness.
void hide_main_window(ws::AppHandle& app) {
  const bool posted = app.run_on_main_thread([&app] {
    if (!app.has_window(kMainLabel)) return;
    if (auto hidden = app.hide_window(kMainLabel); !hidden) {
      log_error("could not hide the default 'main' window: " + hidden.error());
      return;
    }
    log("hid the default 'main' window for the duration of the spike");
  });
  if (!posted) {
    log_error("could not hide the default 'main' window: the event loop accepts no more work");
  }
}

// Brings the remembered application forward again (main thread): looked up by process
// id, or found in the list when the look-up misses it.
void restore_frontmost(ws::AppHandle& app, std::int32_t pid) {
  platform::InProcessApplications& applications = app.desktop().applications();
  bool resolved = false;
  // The direct look-up and the list scan differ only in what they log; either one leads to the
  // same activation by process id. An application that has quit since is found by neither, and
  // nothing is activated.
  if (applications.find(pid)) {
    resolved = true;
    log(fmt::format("resolved previous app (pid {}) via runningApplicationWithProcessIdentifier",
                    pid));
  } else {
    for (const auto& running : applications.list()) {
      if (running.pid != pid) continue;
      resolved = true;
      log(
          fmt::format("resolved previous app (pid {}) via NSWorkspace.runningApplications fallback "
                      "(runningApplicationWithProcessIdentifier returned nil)",
                      pid));
      break;
    }
  }
  if (!resolved) {
    log_error(fmt::format(
        "previous frontmost app (pid {}) could not be resolved — cannot restore focus", pid));
    return;
  }
  // NSApplicationActivateAllWindows: every window of the application comes forward.
  const bool activated = applications.activate(pid);
  log(fmt::format("restore previous app (pid {}): activateWithOptions returned {}", pid,
                  activated));
}

}  // namespace

char candidate_letter(Candidate candidate) {
  switch (candidate) {
    case Candidate::A:
      return 'A';
    case Candidate::B:
      return 'B';
    case Candidate::C:
      return 'C';
    case Candidate::D:
      return 'D';
  }
  // Reached only by a value outside the enumeration, such as one made by a cast.
  return '?';
}

// Accepts exactly one letter in either case after trimming: " b " gives B, while "AB" and an empty
// value give nullopt. Nothing is guessed from a longer word.
std::optional<Candidate> parse_candidate(std::string_view raw) {
  const std::string value = trimmed(raw);
  if (value.size() != 1) return std::nullopt;
  switch (value[0]) {
    case 'A':
    case 'a':
      return Candidate::A;
    case 'B':
    case 'b':
      return Candidate::B;
    case 'C':
    case 'c':
      return Candidate::C;
    case 'D':
    case 'd':
      return Candidate::D;
    default:
      return std::nullopt;
  }
}

std::optional<std::uint64_t> parse_show_delay(std::string_view raw) {
  std::string value = trimmed(raw);
  std::string_view digits = value;
  // from_chars rejects a leading plus, so one is removed here: "+250" gives 250. "++5", "-5",
  // "1.5" and a lone "+" fail the digit check below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t delay = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), delay);
  // All characters are digits by now, so what remains to catch is overflow: 18446744073709551616,
  // one above the 64-bit maximum, gives nullopt instead of a wrapped number.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return delay;
}

SpikeEnvironment SpikeEnvironment::from_process() {
  // The values are positional, so their order has to match the order in which the struct declares
  // its fields.
  return SpikeEnvironment{variable(kCandidateVariable), variable(kShowDelayVariable),
                          variable(kFocusVariable), variable(kFocusDelayVariable)};
}

// Passes the trial's parameters to the page in its query. The letter is the resolved one, so a D
// run asks for candidate=A or candidate=B. An unset variable leaves its parameter out; one set to
// blanks still adds an empty one.
std::string harness_page(char resolved, const SpikeEnvironment& environment) {
  std::string page = fmt::format("{}?candidate={}", kHarnessPage, resolved);
  if (environment.focus) page += "&focus=" + trimmed(*environment.focus);
  if (environment.focus_delay_ms) page += "&delay=" + trimmed(*environment.focus_delay_ms);
  return page;
}

// Written by hand because a mutex cannot be moved: the new object gets its own, and only the two
// values are taken over, under the source's lock. setup relies on it when it hands a temporary to
// manage.
SpikeState::SpikeState(SpikeState&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  previous_class_ = std::move(other.previous_class_);
  previous_pid_ = other.previous_pid_;
}

void SpikeState::remember_class(std::string class_name) {
  std::lock_guard lock(mutex_);
  previous_class_ = std::move(class_name);
}

void SpikeState::remember_frontmost(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  previous_pid_ = pid;
}

// Reads and clears both values under one lock, so two overlapping dismiss calls cannot both
// restore the same class or application.
SpikeState::Taken SpikeState::take() {
  std::lock_guard lock(mutex_);
  Taken taken{std::move(previous_class_), previous_pid_};
  // Moving out of an optional leaves it engaged with a moved-from string. Without this reset, a
  // second take would report a class name that no longer means anything.
  previous_class_.reset();
  previous_pid_.reset();
  return taken;
}

bool harness_active() { return HARNESS_ACTIVE.load(); }
bool harness_shown() { return HARNESS_SHOWN.load(); }

void set_flags_for_tests(bool active, bool shown) {
  HARNESS_ACTIVE.store(active);
  HARNESS_SHOWN.store(shown);
}

void log(std::string_view line) { write_line(stdout, fmt::format("{} {}", kLinePrefix, line)); }

void log_error(std::string_view line) {
  write_line(stderr, fmt::format("{} ERROR {}", kLinePrefix, line));
}

// Unlike a bad candidate, a bad delay does not stop the trial: it is logged and replaced by the
// default. An unset variable gives the default without a message, and "0" is accepted as no wait.
std::uint64_t show_delay(const SpikeEnvironment& environment) {
  if (!environment.show_delay_ms) return kDefaultShowDelayMs;
  if (auto parsed = parse_show_delay(*environment.show_delay_ms)) return *parsed;
  log_error(fmt::format("{}={} is not a number, using {}", kShowDelayVariable,
                        quoted_value(*environment.show_delay_ms), kDefaultShowDelayMs));
  return kDefaultShowDelayMs;
}

void setup(ws::AppHandle& app) { setup(app, SpikeEnvironment::from_process()); }

void setup(ws::AppHandle& app, const SpikeEnvironment& environment) {
  // Registered before the early returns, so that the state can be looked up even when the harness
  // stays inert.
  app.manage(SpikeState{});
  if (!environment.candidate) return;
  const std::optional<Candidate> candidate = parse_candidate(*environment.candidate);
  if (!candidate) {
    log_error(fmt::format(
        "{}={} is not one of A|B|C|D — REFUSING to start the harness. The spike stays inert: a "
        "mis-spelled candidate must never be measured as if it were another candidate (Task "
        "3.5). Fix the value and relaunch.",
        kCandidateVariable, quoted_value(*environment.candidate)));
    return;
  }
  // Raised before the delay, so refusal stops turning away the harness window from the moment a
  // valid candidate is accepted.
  HARNESS_ACTIVE.store(true);
  const std::uint64_t delay_ms = show_delay(environment);
  log(fmt::format("candidate={} (source: {}) — SPIKE ACTIVE, story 0.5 harness",
                  candidate_letter(*candidate), kCandidateVariable));
  log(fmt::format(
      "harness window will be shown in {}ms — bring ANOTHER app to the front now, the frontmost "
      "app at show time is the one Esc must restore",
      delay_ms));
  // Posted before the delay starts, so the request to hide the main window is queued ahead of the
  // build even with a delay of 0.
  hide_main_window(app);
  run_after_delay(app, *candidate, environment, delay_ms);
}

// Runs the whole build on the main thread and stops at the first failing step, whose error
// run_after_delay logs. An early return does not take down a window already built, and it leaves
// harness_shown() unset.
support::Result<void, std::string> build_and_show(ws::AppHandle& app, Candidate requested,
                                                  const SpikeEnvironment& environment) {
  if (!app.is_main_thread()) {
    return support::unexpected(std::string("the harness window must be built on the main thread"));
  }
  SpikeState* state = app.try_state<SpikeState>();
  if (state == nullptr) return support::unexpected(std::string("SpikeState is not managed"));
  const Candidate resolved = resolve(app, requested);
  log(fmt::format("building harness window: requested={} resolved={}", candidate_letter(requested),
                  candidate_letter(resolved)));
  // Recorded before any window work, so that the harness itself cannot be mistaken for the
  // application to return to.
  remember_frontmost(app, *state);

  ws::WindowConfig config;
  config.label = std::string(kHarnessLabel);
  config.page = harness_page(candidate_letter(resolved), environment);
  config.title = std::string(kHarnessTitle);
  config.inner_width = kHarnessWidth;
  config.inner_height = kHarnessHeight;
  // Stays hidden until level, class and style mask are set; otherwise the window would first
  // appear as an ordinary one and could take focus in the wrong way.
  config.visible = false;
  if (auto built = app.build_window(config); !built) {
    return support::unexpected("build_window failed: " + built.error());
  }
  auto window = native_window(app);
  if (!window) return support::unexpected(window.error());
  ws::AppKitPanels& panels = app.desktop().panels();
  panels.set_level(*window, kOverlayLevel);
  panels.set_collection_behavior(*window, kOverlayCollectionBehavior);
  log(
      fmt::format("applied shared overlay configuration: level={} "
                  "collectionBehavior=CanJoinAllSpaces|FullScreenAuxiliary",
                  kOverlayLevel));

  // C remembers no class, so the class restore in dismiss finds nothing to do and goes straight on
  // to the close.
  if (resolved == Candidate::C) {
    log(fmt::format(
        "candidate C: no class change — the harness stays a plain window of the window shell "
        "({})",
        panels.panel(*window).value_or(ws::NativePanel{}).config.class_name));
  } else {
    if (auto reclassed = reclass(app, *window, *state); !reclassed) return reclassed;
    set_style_mask(app, *window, resolved);
  }
  if (auto shown = show(app, *window, resolved); !shown) return shown;

  log(fmt::format("harness window shown: candidate={} isKeyWindow={} class={}",
                  candidate_letter(resolved), panels.is_key(*window),
                  panels.panel(*window).value_or(ws::NativePanel{}).config.class_name));
  // Set before the event goes out, so that whatever reacts to the event already reads
  // harness_shown() as true. The payload is the resolved letter: a D request with VoiceOver on
  // sends "B".
  HARNESS_SHOWN.store(true);
  app.emit_to(kHarnessLabel, kShownEvent, std::string(1, candidate_letter(resolved)));
  log(fmt::format("emitted {} to {}: the dialog-entry delay is anchored here", kShownEvent,
                  kHarnessLabel));
  return {};
}

// nullopt means that the command may run; a string is the reason to turn it away. Both conditions
// must hold: a candidate was accepted, and the caller is the harness window itself.
std::optional<std::string> refusal(std::string_view command, std::string_view window) {
  if (!harness_active()) {
    return fmt::format("{} is unavailable: the story 0.5 spike is not active ({} unset)", command,
                       kCandidateVariable);
  }
  if (window != kHarnessLabel) {
    return fmt::format("{} is unavailable to window \"{}\": only the {} window may call it",
                       command, window, kHarnessLabel);
  }
  return std::nullopt;
}

// Posts up to three main-thread tasks in a fixed order: class back, window destroyed, previous
// application forward. The returned error covers only tasks that could not be posted; what goes
// wrong inside them is logged. A failed post does not stop the later ones from being tried.
support::Result<void, std::string> dismiss(ws::AppHandle& app) {
  SpikeState* state = app.try_state<SpikeState>();
  // Taken up front, so a repeated dismiss finds neither value and cannot activate the old
  // application again.
  const SpikeState::Taken taken = state != nullptr ? state->take() : SpikeState::Taken{};
  std::vector<std::string> failures;
  auto fail = [&failures](std::string text) {
    log_error(text);
    failures.push_back(std::move(text));
  };
  constexpr std::string_view kLoopClosed = "the event loop accepts no more work";

  if (app.has_window(kHarnessLabel)) {
    // The class name is copied into the task, which may run after dismiss has returned and its
    // locals are gone.
    const bool restore_posted = app.run_on_main_thread([&app, previous = taken.previous_class] {
      if (!previous) return;
      const auto window = app.desktop().panels().window_hosting(kHarnessLabel);
      if (!window) {
        log_error("class restore skipped: the harness window was not found");
        return;
      }
      app.desktop().panels().set_class(*window, *previous);
      log(fmt::format(
          "restored window class before close: {} (KVO deregistration hazard mitigation)",
          *previous));
    });
    if (!restore_posted) {
      fail(fmt::format("could not restore the window class before close: {}", kLoopClosed));
    }
    // Destroyed, not only asked to close: closing an ordinary window keeps it hidden, and
    // the harness must be gone.
    const bool close_posted = app.run_on_main_thread([&app] {
      // Looked up before destroy_window, so that the native window's id is still at hand for
      // close, whatever the destruction does to the label's look-up.
      const auto window = app.desktop().panels().window_hosting(kHarnessLabel);
      if (auto closed = app.destroy_window(kHarnessLabel); !closed) {
        log_error("closing the harness window failed: " + closed.error());
        return;
      }
      if (window) app.desktop().panels().close(*window);
      log("harness window closed");
    });
    if (!close_posted) fail(fmt::format("closing the harness window failed: {}", kLoopClosed));
  } else {
    log_error("dismiss called but the harness window was not found");
  }

  // Independent of the window branch above: even when no harness window was found, a recorded
  // application is brought forward. Posted last, so that focus is handed back after the harness
  // has been asked to go.
  if (taken.previous_pid) {
    const std::int32_t pid = *taken.previous_pid;
    const bool restore_posted =
        app.run_on_main_thread([&app, pid] { restore_frontmost(app, pid); });
    if (!restore_posted) {
      fail("the previous frontmost app is kept: the restore could not be dispatched");
    }
  } else {
    log_error("no previous frontmost app was recorded — nothing to restore");
  }

  if (failures.empty()) return {};
  // Joined without a trailing separator: two failures read "first; second". front() is valid
  // because the empty case has already returned.
  std::string joined = failures.front();
  for (std::size_t i = 1; i < failures.size(); ++i) joined += "; " + failures[i];
  return support::unexpected(joined);
}

}  // namespace tarnwick::windows::spike_hud_a11y
