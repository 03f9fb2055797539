#pragma once
// One tmux call per planned socket: its clients and its panes in one invocation, and
// what the answer means for the socket.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/sessions/session_fact.hpp"
#include "core/model/sessions/socket_outcome.hpp"
#include "core/model/sessions/tmux_client.hpp"
#include "src/exec/bounded.hpp"
#include "src/exec/command_runner.hpp"
#include "src/transports/tmux/plan_scan.hpp"
#include "src/transports/tmux/suppression_cache.hpp"

namespace tarnwick::transports::tmux {

struct SocketQuery {
  std::vector<core::SessionFact> facts;  // one per pane; empty unless the call succeeded
  exec::AbandonedReaders readers;        // the call's readers that had not delivered
  std::optional<std::vector<core::TmuxClient>> clients;  // present when the call succeeded
  core::SocketResultKind kind = core::SocketResultKind::Failed;
  std::string detail;  // the reason, for Failed; the version the rows gave, for Unreadable
  std::size_t unreadable_rows = 0;  // for Unreadable: the pane rows that could not be read
  bool executable_missing = false;  // tmux could not be started because it was not found
  std::optional<SuppressionCause> suppression;
};

// How a failed exit reads from tmux's standard error; none when no line decides (the
// socket then simply failed).
struct FailedExit {
  core::SocketResultKind kind;
  std::optional<SuppressionCause> suppression;

  bool operator==(const FailedExit&) const = default;
};
std::optional<FailedExit> classify_failed_exit(std::string_view stderr_text);

// The arguments after the program: the socket head, "list-clients", ";", "list-panes".
std::vector<std::string> query_arguments(std::string_view socket_path);

// One tmux call. Blocking.
SocketQuery query_socket(const exec::CommandRunner& runner, const std::string& program,
                         std::chrono::nanoseconds timeout, const PlannedSocket& socket);

// How many tmux calls of one scan run at once. Hundreds of calls started together on a
// busy machine miss their budget together, and their servers' sessions drop out of the
// list; a few at a time, each timed from its own start, every live server answers.
inline constexpr std::size_t kQueriesInFlight = 8;

// Every planned socket's call, `in_flight` at a time, each on a thread of its own and
// timed from its own start; the answers in plan order.
std::vector<std::pair<PlannedSocket, SocketQuery>> query_all(
    const std::vector<PlannedSocket>& planned, const exec::CommandRunner& runner,
    const std::string& program, std::chrono::nanoseconds timeout,
    std::size_t in_flight = kQueriesInFlight);

}  // namespace tarnwick::transports::tmux
