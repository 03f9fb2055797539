#pragma once
// The refusal of a target on an SSH host whose tmux gave no answer when its scan checked
// the guard of Tarnwick's acts (no server answered at that moment, or the check failed).
// That says nothing of what the tmux can evaluate: the host is scanned again and the
// user picks again from the refreshed list. A plain value; any thread.

#include "core/model/core_error.hpp"
#include "core/model/remote_hosts/remote_host.hpp"

namespace tarnwick::core {

// Names the host.
CoreError unchecked_tmux_refusal(const RemoteHostDisplay& host);

}  // namespace tarnwick::core
