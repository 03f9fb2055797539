#pragma once
// The client listing of a tmux server: which terminal shows which tmux session, one row
// per client, "client" and six fields, printed as every tmux release prints them
// (core/model/sessions/tmux_row.hpp). The scan asks "list-clients" and "list-panes" in one
// tmux call; its reply is the client rows, then the pane rows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/sessions/tmux_client.hpp"
#include "core/model/sessions/tmux_row.hpp"

namespace tarnwick::transports::tmux {

inline constexpr std::array<core::TmuxRowField, 7> kClientRow = {{
    {core::TmuxRowField::Kind::Word, "client"},
    {core::TmuxRowField::Kind::Plain, "client_activity"},
    {core::TmuxRowField::Kind::Text, "client_name"},
    {core::TmuxRowField::Kind::Plain, "client_pid"},
    {core::TmuxRowField::Kind::Text, "client_tty"},
    {core::TmuxRowField::Kind::Plain, "session_id"},
    {core::TmuxRowField::Kind::Text, "client_session"},
}};

// The "-F" argument of "list-clients".
const std::string& client_format();

struct ListedClient {
  std::string name;                                            // never empty
  std::optional<std::string> tty;                              // a "/dev/..." path
  std::optional<std::pair<std::string, std::string>> session;  // ("$N", session name)
  std::optional<std::uint32_t> pid;                            // positive
  std::int64_t activity = 0;

  bool operator==(const ListedClient&) const = default;
};

// One client row; none when it is not one, or has no activity number or no name.
std::optional<ListedClient> parse_clients(std::string_view line);

// The client as the core keeps it; none without both a tty and a session.
std::optional<core::TmuxClient> client_map_rows(const ListedClient& client);

// Every client row among the lines of `output`, in order; lines that give nothing (pane
// rows among them) are skipped.
std::vector<ListedClient> parse_client_part(std::string_view output);

}  // namespace tarnwick::transports::tmux
