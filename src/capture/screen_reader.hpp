#pragma once
// Whether a screen reader runs, as the window shell last saw it. The fallback toasts
// stay longer for it. False until the shell reports otherwise.
//
// Threading: any thread; the flag is atomic.

namespace tarnwick::capture::pipeline {

bool screen_reader_active();

// Set by the window shell when the screen reader starts or stops (and by tests).
void set_screen_reader_active(bool active);

}  // namespace tarnwick::capture::pipeline
