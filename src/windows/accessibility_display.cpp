/*
 * Keeps the last reduce-transparency value in one process-wide flag and carries it to the pages.
 * `setup` and the change observer read the desktop, store the value and stamp the open windows;
 * `on_page_load` reads only the flag, so a document loaded later gets the value without asking the
 * desktop. These paths go through `script_for` and `evaluate_script`, which turns a known script
 * into an attribute call. `setup` has to run first, or loads get the initial false.
 */
#include "src/windows/accessibility_display.hpp"

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "support/fatal.hpp"

namespace tarnwick::windows::accessibility_display {
namespace {

namespace ws = platform::window_shell;

constexpr std::string_view kAttribute = "data-reduced-transparency";

std::atomic<bool> REDUCE_TRANSPARENCY{false};
std::atomic<bool> observer_class_declared{false};

}  // namespace

bool reduce_transparency() { return REDUCE_TRANSPARENCY.load(); }

std::string_view script_for(bool reduce) { return reduce ? kReduceScript : kRestoreScript; }

ws::ShellResult evaluate_script(ws::AppHandle& app, std::string_view label,
                                std::string_view script) {
  // Compared by content; the script text itself is not passed on, only the matching attribute
  // change.
  if (script == kReduceScript) {
    return app.set_document_attribute(label, kAttribute, std::string("reduce"));
  }
  if (script == kRestoreScript) return app.set_document_attribute(label, kAttribute, std::nullopt);
  return support::unexpected(std::string("the page bridge evaluates no script but its own"));
}

void ReducedTransparencyObserver::accessibility_display_options_did_change() const {
  if (!drop_flag_) return;
  const bool reduce = ivars_->desktop().reduce_transparency();
  REDUCE_TRANSPARENCY.store(reduce);
  stamp_every_webview_window(*ivars_, reduce);
}

void register_observer_class() {
  // `exchange` sets the flag and returns its old value in one step, so of two callers at once only
  // one passes. `setup` sets the same flag, so calling this after it is fatal too.
  if (observer_class_declared.exchange(true)) {
    support::fatal(std::string(kObserverClass) + " must be registered once per process");
  }
}

bool observer_class_registered() { return observer_class_declared.load(); }

void setup(ws::AppHandle& app) {
  const bool reduce = app.desktop().reduce_transparency();
  REDUCE_TRANSPARENCY.store(reduce);
  stamp_every_webview_window(app, reduce);
  // The class is declared with the first observer; a later setup (another application
  // in the same process) reuses it.
  observer_class_declared.store(true);
  // The observer keeps a bare pointer, so `app` has to outlive the desktop's notifications.
  auto observer = std::make_shared<const ReducedTransparencyObserver>(&app);
  // The desktop keeps the observer for the rest of the process; it is never removed.
  app.desktop().on_reduce_transparency_changed(
      [observer] { observer->accessibility_display_options_did_change(); });
}

void stamp_every_webview_window(ws::AppHandle& app, bool reduce) {
  const std::string_view script = script_for(reduce);
  for (const std::string& label : app.window_labels()) {
    if (auto done = evaluate_script(app, label, script); !done) {
      support::diag(
          fmt::format("could not project the reduced-transparency setting onto window \"{}\": {}",
                      label, done.error()));
    }
  }
}

void on_page_load(ws::AppHandle& app, const ws::PageLoadEvent& event) {
  auto done = evaluate_script(app, event.label, script_for(REDUCE_TRANSPARENCY.load()));
  if (!done) {
    support::diag(fmt::format(
        "could not project the reduced-transparency setting onto the newly loaded document in "
        "webview \"{}\" at {}: {}",
        event.label, ws::page_load_phase_name(event.phase), done.error()));
  }
}

}  // namespace tarnwick::windows::accessibility_display
