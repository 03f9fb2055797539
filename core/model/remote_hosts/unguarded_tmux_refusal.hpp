#pragma once
// The refusal of a target on an SSH host whose tmux, when it was scanned, answered the
// check of the guard that ties each paste and Enter to the server and pane Tarnwick looked
// at otherwise than a tmux that evaluates it: every act there would be held back after the
// upload, so none is started. Its rows carry the same words before the pick. A plain
// value; any thread.

#include <string_view>

#include "core/model/core_error.hpp"
#include "core/model/remote_hosts/remote_host.hpp"

namespace tarnwick::core {

// Names the host and the version its tmux reported (`version` empty: it reported none).
CoreError unguarded_tmux_refusal(const RemoteHostDisplay& host, std::string_view version);

}  // namespace tarnwick::core
