#pragma once
// The pane rows of a tmux server's listing: one row per pane, "pane" and thirteen fields,
// printed as every tmux release prints them (core/model/sessions/tmux_row.hpp).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/sessions/session_fact.hpp"
#include "core/model/sessions/socket_ref.hpp"
#include "core/model/sessions/tmux_row.hpp"

namespace tarnwick::transports::tmux {

// The version comes first, so that a row that cannot be read still says which tmux
// printed it.
inline constexpr std::array<core::TmuxRowField, 14> kPaneRow = {{
    {core::TmuxRowField::Kind::Word, "pane"},
    {core::TmuxRowField::Kind::Plain, "version"},
    {core::TmuxRowField::Kind::Plain, "pane_id"},
    {core::TmuxRowField::Kind::Plain, "pane_pid"},
    {core::TmuxRowField::Kind::Text, "pane_tty"},
    {core::TmuxRowField::Kind::Text, "pane_current_command"},
    {core::TmuxRowField::Kind::Text, "pane_current_path"},
    {core::TmuxRowField::Kind::Plain, "session_id"},
    {core::TmuxRowField::Kind::Text, "session_name"},
    {core::TmuxRowField::Kind::Plain, "window_id"},
    {core::TmuxRowField::Kind::Text, "window_name"},
    {core::TmuxRowField::Kind::Plain, "pane_dead"},
    {core::TmuxRowField::Kind::Plain, "pid"},
    {core::TmuxRowField::Kind::Plain, "start_time"},
}};

// The "-F" argument of "list-panes -a".
const std::string& pane_format();

// The panes of a listing.
struct PaneRows {
  std::vector<core::SessionFact> facts;  // one per pane row that was read, in reply order
  std::size_t unreadable = 0;            // pane rows that could not be read
  std::string version;                   // the tmux version the pane rows gave, if any
};

// The pane rows among the lines of `output`; other lines (client rows, a login banner) are
// passed over. A row with a blank pane id gives no fact. When no line is a pane row, the
// lines that begin with the row's word count as pane rows that could not be read.
PaneRows facts_from(std::string_view output, const core::SocketRef& socket);

}  // namespace tarnwick::transports::tmux
