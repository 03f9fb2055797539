#pragma once
// How an act reads the record of one tmux call: it succeeded, failed outright, or is in
// doubt (timed out or could not be waited for, so it may have taken effect), and the
// one-line reason of a failure.

#include <string>

#include "src/exec/bounded.hpp"

namespace tarnwick::transports::tmux {

enum class CallResult { Succeeded, FailedOutright, InDoubt };

CallResult classify_call(const exec::Bounded& run);

// The run's failure reason, or "tmux reported no diagnostics" when it gives none.
std::string describe_failure(const exec::Bounded& run);

// tmux said the buffer a call named is not there (it is already gone).
bool said_buffer_gone(const exec::Bounded& run);
// tmux said no server runs on the socket any more, so no buffer of it can remain.
bool said_server_gone(const exec::Bounded& run);

}  // namespace tarnwick::transports::tmux
