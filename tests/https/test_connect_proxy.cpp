/*
 * Implements the CONNECT proxy and the guard that points the proxy variables at it. One thread
 * accepts connections and starts a thread for each, which reads the request head, records its
 * target, answers and, if told to, relays the tunnel. The lists of targets, sockets and threads
 * are shared under one mutex. Blocking waits also watch an eventfd, which the destructor makes
 * readable to end them.
 */
#include "tests/https/test_connect_proxy.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tarnwick::testing {
namespace {

// Port and address are stored in network byte order. Port 0 asks the kernel for any free port.
sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// send may take only part of the data, so the loop moves on by what was taken. MSG_NOSIGNAL turns
// a closed peer into an error return; without it SIGPIPE could end the test program.
bool send_to_peer(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The request head, up to its blank line; none when the client ends first or after 10 s.
std::optional<std::string> read_request_head(int fd, int wake) {
  std::string head;
  // One deadline for the whole head: a client that trickles bytes does not get ten new seconds
  // with each.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (head.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // Zero from poll means the time is up. A readable `wake` means the proxy is stopping, even if
    // client data is waiting too.
    if (::poll(ready, 2, static_cast<int>(left.count())) <= 0 || ready[1].revents != 0) {
      return std::nullopt;
    }
    char byte = 0;
    // One byte at a time: what follows the head belongs to the tunnel.
    if (::recv(fd, &byte, 1, 0) != 1) return std::nullopt;
    head.push_back(byte);
  }
  return head;
}

// Copies bytes both ways until either side ends or the proxy stops.
void relay_tunnel(int client, int upstream, int wake) {
  char buffer[16 * 1024];
  for (;;) {
    pollfd ready[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(ready, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[2].revents != 0) return;
    for (int side = 0; side < 2; ++side) {
      if (ready[side].revents == 0) continue;
      const ssize_t count = ::recv(ready[side].fd, buffer, sizeof buffer, 0);
      // The end of one direction ends the whole tunnel; there is no half-closed state.
      if (count <= 0) return;
      // With two sides, 1 - side is the other one: client bytes (0) go upstream (1) and the
      // reverse.
      if (!send_to_peer(ready[1 - side].fd, buffer, static_cast<std::size_t>(count))) return;
    }
  }
}

std::string proxy_reason_phrase(int status) {
  switch (status) {
    case 200:
      return "Connection established";
    case 407:
      return "Proxy Authentication Required";
    default:
      return "Status";
  }
}

}  // namespace

TestConnectProxy::TestConnectProxy(Answer answer) : answer_(answer) {
  // Starts at zero, so it is not readable. The destructor writes 1 and nobody reads it back, so it
  // stays readable for every thread that polls it.
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback_address(0);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    ADD_FAILURE() << "the test proxy could not listen: " << std::strerror(errno);
    // No thread has been started here, which is why the destructor tests joinable() before it
    // joins.
    return;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  // The bind asked for port 0, so the real number is known only after getsockname.
  port_ = ntohs(address.sin_port);
  // Started last, since the thread uses the listener and the eventfd at once.
  acceptor_ = std::thread([this] { accept_connections(); });
}

TestConnectProxy::~TestConnectProxy() {
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  // The acceptor goes first: once it has ended, no connection can be added behind the swap below.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  // Joined without the lock, because serve takes the mutex as its last step; joining under it
  // would deadlock.
  for (auto& connection : connections) connection.join();
  ::close(listener_);
  ::close(wake_);
}

std::string TestConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> TestConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void TestConnectProxy::accept_connections() {
  for (;;) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[1].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until both lists are updated, so serve cannot remove its descriptor before it has been
    // added.
    std::lock_guard lock(mutex_);
    open_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestConnectProxy::serve(int fd) {
  if (auto head = read_request_head(fd, wake_)) {
    // "CONNECT host:port HTTP/1.1"
    const auto first = head->find(' ');
    const auto second = head->find(' ', first + 1);
    if (head->starts_with("CONNECT ") && second != std::string::npos) {
      std::lock_guard lock(mutex_);
      // For "CONNECT usage.tarnwick.test:443 HTTP/1.1" the spaces are at 7 and 31, so 23
      // characters from position 8 are taken. This happens before the answer is sent, so a client
      // that has its answer can already be found in targets().
      targets_.push_back(head->substr(first + 1, second - first - 1));
    }
    std::string answer = "HTTP/1.1 " + std::to_string(answer_.status) + " " +
                         proxy_reason_phrase(answer_.status) + "\r\n";
    if (answer_.status == 407) {
      // The zero length tells the client that no body follows the refusal.
      answer += "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n";
    }
    answer += "\r\n";
    if (send_to_peer(fd, answer.data(), answer.size()) && answer_.status == 200 &&
        answer_.tunnel_to) {
      const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address = loopback_address(*answer_.tunnel_to);
      if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        relay_tunnel(fd, upstream, wake_);
      }
      ::close(upstream);
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  // Removal and close happen under one lock. Otherwise the destructor could shut down a descriptor
  // number that had already been reused.
  std::lock_guard lock(mutex_);
  std::erase(open_, fd);
  ::close(fd);
}

ProxyEnvironment::ProxyEnvironment(const std::string& url) {
  // Both spellings are set because clients differ in which they read. The others are removed so
  // that no exemption or second proxy from the outer environment interferes.
  const std::pair<const char*, const char*> settings[] = {
      {"https_proxy", url.c_str()}, {"HTTPS_PROXY", url.c_str()}, {"all_proxy", nullptr},
      {"ALL_PROXY", nullptr},       {"no_proxy", nullptr},        {"NO_PROXY", nullptr},
  };
  for (const auto& [name, value] : settings) {
    const char* before = std::getenv(name);
    // Copied before the change, as setenv may invalidate the pointer from getenv. An absent
    // variable is kept apart from one set to an empty string, so each can be restored as it was.
    saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
}

ProxyEnvironment::~ProxyEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

}  // namespace tarnwick::testing
