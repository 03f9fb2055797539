#pragma once
// The client listing of a tmux server: which terminal shows which tmux session. The
// scan asks "list-clients" and "list-panes" in one tmux call; its reply is the client
// lines, then the pane records from the first ASCII 30 on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/sessions/tmux_client.hpp"

namespace tarnwick::transports::tmux {

// The "-F" argument of "list-clients": six variables separated by TAB.
inline constexpr std::string_view kClientFormat =
    "#{client_activity}\t#{client_name}\t#{client_pid}\t#{client_tty}\t#{session_id}\t#{client_"
    "session}";

struct ListedClient {
  std::string name;                                            // never empty
  std::optional<std::string> tty;                              // a "/dev/..." path
  std::optional<std::pair<std::string, std::string>> session;  // ("$N", session name)
  std::optional<std::uint32_t> pid;                            // positive
  std::int64_t activity = 0;

  bool operator==(const ListedClient&) const = default;
};

// One client line; none when it has no activity number or no name.
std::optional<ListedClient> parse_clients(std::string_view line);

// The client as the core keeps it; none without both a tty and a session.
std::optional<core::TmuxClient> client_map_rows(const ListedClient& client);

// Every client line of the client part, in order; lines that give nothing are skipped.
std::vector<ListedClient> parse_client_part(std::string_view bytes);

// The reply split at its first ASCII 30: (client part, pane part from that byte on). A
// reply without ASCII 30 is all client part.
std::pair<std::string_view, std::string_view> split_reply(std::string_view reply);

}  // namespace tarnwick::transports::tmux
