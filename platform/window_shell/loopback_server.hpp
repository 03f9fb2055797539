#pragma once
// The HTTP and WebSocket server of the loopback shell, on 127.0.0.1 and a port the
// kernel picks. It serves the pages' files and carries each page's messages. Every
// request must name this server in its Host (127.0.0.1 or localhost with the port), and
// every WebSocket upgrade must come from this server's origin; a WebSocket is handed to
// the shell only once its first message proves a window's token. Runs on I/O threads of
// its own; its handlers are called there and must not block.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_shell/asset_source.hpp"
#include "support/result.hpp"

namespace tarnwick::platform::window_shell {

// The server's side of one page connection. Messages go out one at a time in order;
// a page that falls too far behind with messages it did not ask for, not yet sent, is
// disconnected. Replies to its own messages never count as falling behind: while a
// number of its messages wait for their reply to be written out, or the replies queued
// for it pass the byte bound, no further message is read from it, so that a page calling
// faster than its calls are answered, or than it reads the answers, holds back neither
// threads nor memory, and still gets every answer.
class PageLink {
 public:
  virtual ~PageLink() = default;
  // Queues a text message.
  virtual void send(std::string message) = 0;
  // Queues the reply to one of the page's messages (see PageEndpoint::on_message).
  virtual void reply(std::string message) = 0;
  // Queues a message that an newer one with the same key replaces while it waits.
  virtual void send_latest(std::string key, std::string message) = 0;
  // Sends `final_message` after what is queued, then closes the connection.
  virtual void close(std::string final_message) = 0;
};

// The shell's side of one page connection.
class PageEndpoint {
 public:
  virtual ~PageEndpoint() = default;
  // True when the message will be answered through PageLink::reply.
  virtual bool on_message(std::string message) = 0;
  virtual void on_closed() = 0;
};

struct ServerHandlers {
  // The label of the window whose token the page's first message proves; none refuses
  // the connection.
  std::function<std::optional<std::string>(std::string_view first_message)> authenticate;
  // A page proved its window: the endpoint that takes its messages.
  std::function<std::shared_ptr<PageEndpoint>(std::shared_ptr<PageLink> link,
                                              const std::string& label)>
      connected;
  // The message a refused page receives before the connection closes.
  std::string refusal_message;
  // Headers of every HTTP response beyond the content type (the security policy).
  std::function<std::string(std::uint16_t port)> content_security_policy;
};

// The path of the WebSocket endpoint.
inline constexpr std::string_view kBridgePath = "/_tarnwick/bridge";

class LoopbackServer {
 public:
  LoopbackServer(std::shared_ptr<const AssetSource> assets, ServerHandlers handlers);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 on a free port and starts `io_threads` threads; the port.
  support::Result<std::uint16_t, std::string> start(std::size_t io_threads);
  // Closes the listener and every connection and joins the threads.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::platform::window_shell
