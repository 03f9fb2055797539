/*
 * Asks tmux servers for their clients and panes and turns each answer into a SocketQuery.
 * query_all spreads the planned sockets over worker threads, and each worker runs query_socket for
 * one socket after another. query_socket parses the output of a successful call and otherwise
 * sorts the failure, with classify_failed_exit reading the error text when tmux itself exited. The
 * workers share just a counter and a vector of answer slots, which is read after they have been
 * waited for.
 */
#include "src/transports/tmux/socket_query.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/tmux/client_listing.hpp"
#include "src/transports/tmux/pane_listing.hpp"
#include "src/transports/tmux/tmux_program.hpp"
#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::tmux {
namespace {

using core::SocketResultKind;

// The length of "error connecting to ", the shorter of the two prefixes tested below, so skipping
// shorter lines loses no line that could decide.
constexpr std::size_t kShortestTellingLine = 20;

// A missing reason and an empty one both get the fixed text, so a Failed query does not end up
// with an empty detail.
std::string reason_of(const exec::Bounded& bounded) {
  auto reason = bounded.failure_reason();
  return reason && !reason->empty() ? *reason : "tmux failed without saying why";
}

}  // namespace

// Reads line by line, and the first line that decides wins. For example, "error connecting to
// /tmp/x (No such file or directory)" is lowercased, matches prefix and ending, and gives NoServer
// with no suppression.
std::optional<FailedExit> classify_failed_exit(std::string_view stderr_text) {
  constexpr std::string_view kConnecting = "error connecting to ";
  while (!stderr_text.empty()) {
    auto feed = stderr_text.find('\n');
    std::string_view raw = stderr_text.substr(0, feed);
    // Without a line feed the whole rest is consumed; npos + 1 would wrap to 0, remove nothing and
    // loop forever.
    stderr_text.remove_prefix(feed == std::string_view::npos ? stderr_text.size() : feed + 1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    std::string line = support::ascii_lowercase(support::trim_white_space(raw));
    if (line.size() < kShortestTellingLine) continue;
    if (line.starts_with(kConnecting)) {
      if (line.ends_with("(permission denied)")) {
        return FailedExit{SocketResultKind::PermissionDenied,
                          SuppressionCause::SocketPermissionDenied};
      }
      if (line.ends_with("(no such file or directory)")) {
        return FailedExit{SocketResultKind::NoServer, std::nullopt};
      }
      // Stops here without looking at later lines, so query_socket reports Failed with the run's
      // own reason.
      if (line.ends_with("(socket operation on non-socket)")) return std::nullopt;
    }
    if (line.starts_with("no server running on ")) {
      return FailedExit{SocketResultKind::NoServer, SuppressionCause::ServerNotRunning};
    }
  }
  return std::nullopt;
}

std::vector<std::string> query_arguments(std::string_view socket_path) {
  // The ";" is an argument of its own, which tmux takes as the separator between two commands;
  // both listings therefore arrive in one standard output.
  return tmux_arguments(socket_path, {"list-clients", "-F", client_format(), ";", "list-panes",
                                      "-a", "-F", pane_format()});
}

SocketQuery query_socket(const exec::CommandRunner& runner, const std::string& program,
                         std::chrono::nanoseconds timeout, const PlannedSocket& socket) {
  exec::Bounded bounded =
      runner(program, query_arguments(socket.socket.path), std::nullopt, timeout);
  SocketQuery query;
  // Moved out before the outcome is examined, so that each return below hands the readers on to
  // the caller.
  query.readers = std::move(bounded.abandoned);

  if (bounded.succeeded()) {
    std::vector<core::TmuxClient> clients;
    for (const auto& listed : parse_client_part(bounded.stdout)) {
      if (auto client = client_map_rows(listed)) clients.push_back(std::move(*client));
    }
    query.clients = std::move(clients);
    PaneRows rows = facts_from(bounded.stdout, socket.socket);
    query.facts = std::move(rows.facts);
    query.kind = SocketResultKind::Listed;
    // Rows that could be read stay in facts even when others could not; one unreadable row is
    // enough to change the kind.
    if (rows.unreadable > 0) {
      query.kind = SocketResultKind::Unreadable;
      query.detail = std::move(rows.version);
      query.unreadable_rows = rows.unreadable;
    }
    return query;
  }
  if (std::holds_alternative<exec::TimedOut>(bounded.outcome)) {
    query.kind = SocketResultKind::TimedOut;
    return query;
  }
  // Only sets the flag; the query still goes on to the Failed result at the end, with its reason.
  if (const auto* spawn = std::get_if<exec::SpawnFailed>(&bounded.outcome)) {
    query.executable_missing = spawn->kind == std::errc::no_such_file_or_directory;
  }
  if (std::holds_alternative<exec::Exited>(bounded.outcome)) {
    if (auto failed = classify_failed_exit(bounded.stderr)) {
      query.kind = failed->kind;
      query.suppression = failed->suppression;
      return query;
    }
  }
  query.kind = SocketResultKind::Failed;
  query.detail = reason_of(bounded);
  return query;
}

std::vector<std::pair<PlannedSocket, SocketQuery>> query_all(
    const std::vector<PlannedSocket>& planned, const exec::CommandRunner& runner,
    const std::string& program, std::chrono::nanoseconds timeout, std::size_t in_flight) {
  // Each worker takes the next socket not yet taken until none is left. A call that fails
  // with an exception loses only its own socket's answer; a worker that could not start
  // leaves the sockets to the others.
  using Answer = support::Result<SocketQuery, std::string>;
  // One slot per planned socket, sized before any worker starts: workers write to different
  // elements and need no lock, and the slot index keeps the plan order.
  std::vector<std::optional<Answer>> answered(planned.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic increment gives each index to one worker. A worker stops at the first index past
    // the end.
    for (std::size_t i = next++; i < planned.size(); i = next++) {
      try {
        answered[i].emplace(query_socket(runner, program, timeout, planned[i]));
      } catch (const std::exception& failure) {
        answered[i].emplace(support::unexpected(std::string(failure.what())));
      } catch (...) {
        answered[i].emplace(support::unexpected(std::string("unknown failure")));
      }
    }
    return true;
  };
  std::string not_taken = "no worker was left to query it";
  {
    std::vector<std::unique_ptr<lane::BlockingJob<bool>>> workers;
    // An in_flight of 0 still gives one worker, and there are never more workers than sockets: 20
    // planned with 8 in flight start 8, 3 planned start 3.
    for (std::size_t i = 0; i < std::min(std::max<std::size_t>(in_flight, 1), planned.size());
         ++i) {
      workers.push_back(std::make_unique<lane::BlockingJob<bool>>(work));
    }
    for (auto& worker : workers) {
      if (auto done = worker->wait(); !done) not_taken = done.error();
    }
  }

  std::vector<std::pair<PlannedSocket, SocketQuery>> answers;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    // An empty slot means that no worker took the socket; it then carries the error of the last
    // worker that failed, or the default text.
    Answer answer = answered[i] ? std::move(*answered[i]) : support::unexpected(not_taken);
    if (answer) {
      answers.emplace_back(planned[i], std::move(*answer));
      continue;
    }
    // The actual error goes to the diagnostic line alone; the answer carries a fixed detail.
    support::diag(fmt::format("a tmux socket scan did not complete: {}", answer.error()));
    SocketQuery lost;
    lost.kind = SocketResultKind::Failed;
    lost.detail = "the scan task did not complete";
    answers.emplace_back(planned[i], std::move(lost));
  }
  return answers;
}

}  // namespace tarnwick::transports::tmux
