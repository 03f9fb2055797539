#pragma once
// One request to a cmux control socket and its reply, under one deadline: a fresh
// non-blocking connection, the peer checked to be cmux (and, after the handshake, the
// same process the handshake saw), one line of JSON out and one line back. Nothing
// stays open between requests.
//
// Threading: blocks (never past the deadline by more than a millisecond or a process
// read); call it from blocking work, never from a lane's own thread.

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "src/transports/cmux/endpoint_refusal.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::cmux {

using Deadline = std::chrono::steady_clock::time_point;

// The longest socket path: a Unix socket address holds 104 bytes with the terminating
// NUL on the systems cmux runs on, so a path this tool can reach anywhere.
inline constexpr std::size_t kMaxSocketPathBytes = 103;
// The most bytes a reply may hold before its newline.
inline constexpr std::size_t kMaxReplyBytes = 1'048'576;

struct PeerReply {
  std::string text;  // the reply line without its newline
  std::int32_t peer_pid = 0;
};

// What every request after the handshake is sent with: the accepted socket, the peer
// the handshake saw, and the operation's deadline.
struct EndpointCall {
  std::string socket_path;
  std::optional<std::int32_t> expected_pid;
  Deadline deadline;
};

// Sends {"id": method, "method": method, "params": params} (compact, keys sorted) and
// reads the reply whose id is the method.
support::Result<PeerReply, EndpointRefusal> round_trip_on(std::string_view socket_path,
                                                          std::string_view method,
                                                          const nlohmann::json& params,
                                                          std::optional<std::int32_t> expected_pid,
                                                          Deadline deadline);

// The same request on the call's socket, peer and deadline.
support::Result<PeerReply, EndpointRefusal> round_trip_on(const EndpointCall& call,
                                                          std::string_view method,
                                                          const nlohmann::json& params);

// The bytes before the first newline on the connection, as UTF-8; an error text when
// the deadline passes, the stream ends first, or the line is too long or not UTF-8.
support::Result<std::string, std::string> read_framed_reply(int connection, Deadline deadline);

}  // namespace tarnwick::transports::cmux
