#pragma once
// Test helper: a page of one window, as a WebSocket client of the loopback shell: it
// connects with the window's token from its printed URL, calls named commands and
// listens to events, or floods the shell with calls. Blocking calls with a deadline each;
// owned by one thread.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace tarnwick::testing {

class PageClient {
 public:
  // `url`: a window's URL as the program printed it, its token in the fragment.
  explicit PageClient(const std::string& url);
  ~PageClient();
  PageClient(const PageClient&) = delete;
  PageClient& operator=(const PageClient&) = delete;

  // Calls a command; its reply object ("ok" with "value" or "error"), none when no
  // reply came before the deadline.
  std::optional<support::Json> invoke(const std::string& command, support::Json args,
                                      std::chrono::seconds deadline = std::chrono::seconds(30));
  // What a flood of calls got back.
  struct FloodOutcome {
    std::size_t replies = 0;
    std::size_t failed = 0;  // replies with "ok" false
    // The reason of a "closing" message, when the shell disconnected the page.
    std::optional<std::string> closing;
    std::optional<support::Json> first_failure;
  };
  // Sends `count` calls of `command` one after another without waiting for replies,
  // while reading every message as soon as it arrives, as a page does; ends when every
  // call was answered, the connection ended or the deadline passed. The page cannot be
  // used afterwards.
  FloodOutcome flood(const std::string& command, const support::Json& args, std::size_t count,
                     std::chrono::seconds deadline);
  // Subscribes to an event for this page.
  bool listen(const std::string& event);
  // The payload of the first event named `event` for which `wanted` holds, none at the
  // deadline. Events that arrived while a call waited for its reply are looked at first,
  // in the order they came.
  std::optional<support::Json> wait_event(const std::string& event,
                                          const std::function<bool(const support::Json&)>& wanted,
                                          std::chrono::seconds deadline);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::uint64_t next_id_ = 1;
  std::deque<support::Json> events_;  // arrived during a call, not yet looked at
};

}  // namespace tarnwick::testing
