#pragma once
// Whether this process is trusted for Accessibility, without and with the system's
// prompt. On Linux it never is, and nothing prompts.
//
// Threading: callable from any thread; the prompting form may block while the system
// shows its dialog, so it runs off the main thread.

namespace tarnwick::platform::process_trust {

bool is_process_trusted();
bool is_process_trusted_with_prompt();

}  // namespace tarnwick::platform::process_trust
