/*
 * Carries one request over a new Unix socket connection and returns the single reply line. The
 * path is checked first, then the connection is made, the peer process is identified, and only
 * then is the request written and the reply read. One absolute deadline is passed through all the
 * steps, and the loops test it again on each pass. Failures before the reply is awaited become
 * ordinary refusals, while later ones are reported as unconfirmed, because the request has already
 * gone out. The descriptor is owned by a local object, so every return closes it.
 */
#include "src/transports/cmux/round_trip.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "src/transports/cmux/peer_process.hpp"
#include "src/transports/cmux/reply_readers.hpp"
#include "support/text.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::transports::cmux {
namespace {

using namespace std::chrono_literals;

std::string os_error(int code) { return std::generic_category().message(code); }

bool deadline_passed(Deadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

support::Result<void, std::string> ensure_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // The current flags are read first and written back with O_NONBLOCK added, so other status flags
  // survive. A descriptor that is already non-blocking is left alone.
  if (flags < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
    return support::unexpected("nonblocking not set: " + os_error(errno));
  }
  return {};
}

// Waits for a connect in progress to finish, within the deadline; why not, when it
// did not.
std::optional<EndpointRefusal> finish_connect(int fd, Deadline deadline) {
  for (;;) {
    // Rounding up keeps a last fraction usable: 400 microseconds left become 1 ms, where rounding
    // down would give 0 and end the wait early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return EndpointRefusal::transport("connect deadline exceeded");
    // poll takes an int of milliseconds, so a very distant deadline is cut to INT_MAX.
    const int wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, INT_MAX));
    pollfd writable{fd, POLLOUT, 0};
    const int ready = ::poll(&writable, 1, wait);
    // A signal ended the wait; the time left is worked out again, so interruptions cannot stretch
    // the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return EndpointRefusal::transport("connect poll failed: " + os_error(errno));
    if (ready == 0) return EndpointRefusal::transport("connect deadline exceeded");
    // A socket turns writable when its connect fails as well as when it succeeds. SO_ERROR tells
    // the two apart: 0 means connected, anything else is the errno of the failed connect.
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
      return EndpointRefusal::transport("connect error not readable");
    }
    if (pending != 0) return EndpointRefusal::transport("connect failed: " + os_error(pending));
    return std::nullopt;
  }
}

support::Result<support::UniqueFd, EndpointRefusal> connect_to(std::string_view path,
                                                               Deadline deadline) {
  support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return support::unexpected(EndpointRefusal::transport("socket create failed"));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // round_trip_on has already limited the path to kMaxSocketPathBytes, so the copy fits. The view
  // has no terminating NUL of its own; the zeroed address supplies it. A new caller must make the
  // same length check first.
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  // An interrupted connect goes on by itself, as one in progress does.
  if (errno != EINPROGRESS && errno != EINTR) {
    return support::unexpected(EndpointRefusal::transport("connect failed: " + os_error(errno)));
  }
  if (auto refused = finish_connect(fd.get(), deadline)) return support::unexpected(*refused);
  return fd;
}

std::optional<std::int32_t> socket_peer_pid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // Linux gives pid 0 for a peer that has no number in this process's pid namespace, so values
  // below 1 count as unknown.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid < 1) {
    return std::nullopt;
  }
  return credentials.pid;
}

// Writes the whole request; why not, when it could not.
std::optional<EndpointRefusal> write_request(int fd, std::string_view request, Deadline deadline) {
  while (!request.empty()) {
    if (deadline_passed(deadline)) return EndpointRefusal::transport("write deadline exceeded");
    // MSG_NOSIGNAL: a peer that hung up must fail this write, not end the process.
    const ssize_t written = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (written == 0) return EndpointRefusal::transport("write ended before the request was sent");
    if (written < 0) {
      // These errors mean "not now" rather than "broken". The pause keeps the loop from spinning,
      // and the deadline test at its top ends the retries.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT || errno == EINTR) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      return EndpointRefusal::transport("write failed: " + os_error(errno));
    }
    // send may take only part of the text: if 60 of 100 bytes were taken, the next pass sends the
    // remaining 40.
    request.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

// One line of compact JSON. Text that is not UTF-8 is sent with replacement characters
// rather than failing the request.
std::string wire_text(const nlohmann::json& request) {
  // JSON escapes line breaks inside strings, so the newline added here is the only one in the text
  // and marks the end of the request.
  return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

support::Result<std::string, std::string> read_framed_reply(int connection, Deadline deadline) {
  // Callers may pass any connection, and on a blocking one recv could wait far beyond the
  // deadline.
  if (auto set = ensure_nonblocking(connection); !set) return support::unexpected(set.error());
  std::string reply;
  std::array<char, 65536> chunk{};
  for (;;) {
    // Tested before each read, so a peer that keeps sending bytes but never a newline is cut off
    // too.
    if (deadline_passed(deadline))
      return support::unexpected(std::string("reply deadline exceeded"));
    const ssize_t got = ::recv(connection, chunk.data(), chunk.size(), 0);
    if (got == 0) return support::unexpected(std::string("reply ended without a newline"));
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT || errno == EINTR) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      return support::unexpected("read failed: " + os_error(errno));
    }
    // Nothing else comes on this connection, so what follows the newline is dropped.
    const std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
    const std::size_t newline = bytes.find('\n');
    // Without a newline the position is npos and substr takes the whole chunk. With "ab\ncd" only
    // "ab" is appended.
    reply.append(bytes.substr(0, newline));
    // Checked after each append, so the buffer passes the bound by at most one chunk: 1,048,576 +
    // 65,536 = 1,114,112 bytes. A line of exactly 1,048,576 bytes is accepted.
    if (reply.size() > kMaxReplyBytes) {
      return support::unexpected(std::string("reply exceeded size bound"));
    }
    if (newline == std::string_view::npos) continue;
    // Checked on the joined line, not on each chunk, because a multi-byte character may be split
    // between two reads.
    if (!support::is_valid_utf8(reply)) {
      return support::unexpected(std::string("reply is not utf-8: invalid byte sequence"));
    }
    return reply;
  }
}

support::Result<PeerReply, EndpointRefusal> round_trip_on(std::string_view socket_path,
                                                          std::string_view method,
                                                          const nlohmann::json& params,
                                                          std::optional<std::int32_t> expected_pid,
                                                          Deadline deadline) {
  if (deadline_passed(deadline)) {
    return support::unexpected(EndpointRefusal::transport("deadline already spent"));
  }
  // An embedded NUL would end the address early and connect to a different, shorter path.
  if (socket_path.empty() || socket_path.find('\0') != std::string_view::npos ||
      socket_path.size() > kMaxSocketPathBytes) {
    return support::unexpected(EndpointRefusal::transport("socket path is not connectable"));
  }
  auto connection = connect_to(socket_path, deadline);
  if (!connection) return support::unexpected(connection.error());
  const int fd = connection->get();

  const std::optional<std::int32_t> peer = socket_peer_pid(fd);
  if (!peer)
    return support::unexpected(EndpointRefusal::transport("socket peer pid is unavailable"));
  const PeerProcess process = process_name_and_exe(*peer);
  // The peer is identified before anything is written, so a process that does not look like cmux
  // receives no request.
  if (!process_looks_like_cmux(process.name, process.executable)) {
    return support::unexpected(EndpointRefusal::not_cmux());
  }
  // Without an expected pid, any peer that passed the cmux check is accepted.
  if (expected_pid && *expected_pid != *peer) {
    return support::unexpected(EndpointRefusal::replaced_endpoint());
  }
  // Looking up the process may have used up the time. Stopping here still leaves the request
  // unsent, so this is a plain transport refusal.
  if (deadline_passed(deadline)) {
    return support::unexpected(EndpointRefusal::transport("deadline already spent"));
  }

  // nlohmann's plain json keeps object keys sorted, which is the wire form.
  const nlohmann::json request = {
      {"id", std::string(method)}, {"method", std::string(method)}, {"params", params}};
  if (auto set = ensure_nonblocking(fd); !set) {
    return support::unexpected(EndpointRefusal::transport(set.error()));
  }
  if (auto refused = write_request(fd, wire_text(request), deadline)) {
    return support::unexpected(*refused);
  }
  auto reply = read_framed_reply(fd, deadline);
  // The whole request has been handed over by now, so cmux may have acted on it even though no
  // usable reply came. From here on, failures must not look like a request that was never sent.
  if (!reply) return support::unexpected(EndpointRefusal::unconfirmed_after_write(reply.error()));
  if (!reply_id_matches(*reply, method)) {
    return support::unexpected(
        EndpointRefusal::unconfirmed_after_write("reply id did not match " + std::string(method)));
  }
  return PeerReply{std::move(*reply), *peer};
}

support::Result<PeerReply, EndpointRefusal> round_trip_on(const EndpointCall& call,
                                                          std::string_view method,
                                                          const nlohmann::json& params) {
  return round_trip_on(call.socket_path, method, params, call.expected_pid, call.deadline);
}

}  // namespace tarnwick::transports::cmux
