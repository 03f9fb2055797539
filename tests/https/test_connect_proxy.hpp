#pragma once
// A loopback HTTP proxy for tests, in this process: it listens on 127.0.0.1 on a free port
// and answers every CONNECT request with the status it was given. After a 200 with a
// tunnel port it relays the bytes both ways to 127.0.0.1 at that port (the test HTTPS
// server), as a real proxy does; otherwise it closes the connection after its answer.
// Clients find it through the proxy variables of the environment. Its methods may be
// called from any thread; destroying it closes every connection and joins its threads.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::testing {

class TestConnectProxy {
 public:
  struct Answer {
    int status = 200;
    std::optional<std::uint16_t> tunnel_to;  // only with 200
  };

  explicit TestConnectProxy(Answer answer);
  ~TestConnectProxy();
  TestConnectProxy(const TestConnectProxy&) = delete;
  TestConnectProxy& operator=(const TestConnectProxy&) = delete;

  // "http://127.0.0.1:PORT".
  std::string url() const;
  // The target of every CONNECT received, in order ("host:port").
  std::vector<std::string> targets() const;

 private:
  void accept_connections();
  void serve(int fd);

  Answer answer_;
  int listener_ = -1;
  int wake_ = -1;  // an eventfd that ends the acceptor and every relay
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// Points the proxy variables of this process at `url` (the no-proxy lists emptied) and
// puts them back as they were when destroyed. Owned by one thread.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& url);
  ~ProxyEnvironment();
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tarnwick::testing
