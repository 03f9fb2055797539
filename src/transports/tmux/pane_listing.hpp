#pragma once
// The pane listing of a tmux server: one record per pane, ASCII 30 before it, thirteen
// fields separated by ASCII 31, a line feed after it.

#include <string>
#include <string_view>
#include <vector>

#include "core/model/sessions/session_fact.hpp"
#include "core/model/sessions/socket_ref.hpp"

namespace tarnwick::transports::tmux {

// The "-F" argument of "list-panes -a".
inline constexpr std::string_view kPaneFormat =
    "\x1e#{pane_id}\x1f#{pane_pid}\x1f#{pane_tty}\x1f#{pane_current_command}\x1f#{pane_current_"
    "path}\x1f#{session_id}\x1f#{session_name}\x1f#{window_id}\x1f#{window_name}\x1f#{pane_"
    "dead}\x1f#{pid}\x1f#{start_time}\x1f#{version}";

inline constexpr std::size_t kPaneFieldCount = 13;

// One fact per valid pane record, in reply order. Records with fewer than thirteen
// fields or a blank pane id are dropped; an ASCII 30 inside a field does not split its
// record, and surplus ASCII 31 bytes are taken to belong to the working directory.
std::vector<core::SessionFact> facts_from(std::string_view pane_part,
                                          const core::SocketRef& socket);

// Thirteen fields from a record with more: the surplus fields are joined back into the
// working directory (field 4) with ASCII 31.
std::vector<std::string> rejoin_surplus_into_path(std::vector<std::string> fields);

}  // namespace tarnwick::transports::tmux
