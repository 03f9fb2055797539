#pragma once
// A loopback HTTPS server for tests, in this process: it listens on 127.0.0.1 on a free
// port with a certificate for the host names the test gives, signed by a CA made at start
// (nothing is committed). Each test scripts its answers in order and reads the requests it
// received. Clients reach it through the client's CA and connect-to seams, so nothing
// but 127.0.0.1 is ever contacted. One connection carries one request. Its methods may be
// called from any thread; destroying it closes every connection and joins its threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/https_client.hpp"

namespace tarnwick::testing {

struct ScriptedAnswer {
  enum class BodyForm {
    Sized,           // with Content-Length
    CloseDelimited,  // without Content-Length, ended by closing the connection
    CutShort,        // Content-Length promises more than is sent before the close
  };

  int status = 200;
  std::vector<platform::HttpsHeader> headers;
  std::string body;
  BodyForm body_form = BodyForm::Sized;
  std::chrono::milliseconds delay{0};  // before the head is sent
  bool never_answer = false;           // read the request, then hold the connection

  static ScriptedAnswer with_status(int status, std::vector<platform::HttpsHeader> headers = {},
                                    std::string body = "") {
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers = std::move(headers);
    answer.body = std::move(body);
    return answer;
  }
};

struct RecordedRequest {
  std::string method;
  std::string target;  // the request line's path
  std::vector<platform::HttpsHeader> headers;
  std::string body;
  std::chrono::steady_clock::time_point received_at;

  std::optional<std::string_view> header(std::string_view name) const;
};

class TestHttpsServer {
 public:
  explicit TestHttpsServer(std::vector<std::string> host_names = {"usage.tarnwick.test"});
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // Client settings that trust the test CA and connect to this server, proxies off.
  platform::HttpsClientSettings client_settings() const;

  // Queues the answer to a later request; requests beyond the script get the default
  // answer (200 with an empty JSON object until set otherwise).
  void answer(ScriptedAnswer answer);
  void set_default_answer(ScriptedAnswer answer);

  std::vector<RecordedRequest> requests() const;
  // Whether at least `count` requests arrived within `timeout`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Tls;

  void accept_connections();
  void serve(int fd);
  ScriptedAnswer next_answer();
  // Sleeps until `until` or the server stops; false once it stops.
  bool pause_until(std::chrono::steady_clock::time_point until);

  std::filesystem::path folder_;
  std::filesystem::path ca_file_;
  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::deque<ScriptedAnswer> script_;
  ScriptedAnswer default_answer_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_connections_;
  std::vector<std::thread> connection_threads_;
  std::thread acceptor_;
};

}  // namespace tarnwick::testing
