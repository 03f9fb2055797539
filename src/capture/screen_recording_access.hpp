#pragma once
// Access to record the screen: the quick check before each capture and the request that
// may ask the user. Linux has no per-application consent for recording the screen (the
// area tools ask through the desktop when it wants to), so both answer yes here; the
// pipeline keeps its gate, its one request per run and its evidence rules all the same,
// and tests hand it answers of their own through ScreenRecordingAccess.
//
// Threading: preflight is quick and callable from any thread; request_access may block
// while the user answers, so it runs on the blocking pool.

#include <functional>

namespace tarnwick::permissions::screen_recording {

bool preflight();
bool request_access();

}  // namespace tarnwick::permissions::screen_recording

namespace tarnwick::capture {

struct ScreenRecordingAccess {
  std::function<bool()> preflight = permissions::screen_recording::preflight;
  std::function<bool()> request_access = permissions::screen_recording::request_access;
};

}  // namespace tarnwick::capture
