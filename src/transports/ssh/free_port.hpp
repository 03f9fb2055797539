#pragma once
// Test helper: a TCP port on 127.0.0.1 that was free a moment ago (0 when none was found).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "support/unique_fd.hpp"

namespace tarnwick::transports::ssh::testing {

inline int free_loopback_port() {
  support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace tarnwick::transports::ssh::testing
