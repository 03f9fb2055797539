// Boost.Beast and Asio stay inside this file: they are the slowest headers of the tree.
#include "platform/window_shell/loopback_server.hpp"

#include <fcntl.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::platform::window_shell {
// Named, not anonymous: LoopbackServer::Impl holds these types.
namespace loopback_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A page this far behind with messages it did not ask for is disconnected rather than
// holding memory without end.
constexpr std::size_t kMaxQueuedMessages = 1024;
constexpr std::size_t kMaxQueuedBytes = 64 * 1024 * 1024;
// A longer message fails the read, which ends the connection through on_read.
constexpr std::size_t kMaxIncomingMessage = 4 * 1024 * 1024;
// Messages of one page that may wait for their reply to be written out before reading
// from the page pauses; reading pauses as well while the replies queued for it pass
// kMaxQueuedBytes. Replies are never counted as falling behind: a page asked for them,
// and their number is bounded by the messages read.
constexpr std::size_t kMaxAwaitingReply = 64;

// Sockets never reach a program the process starts.
void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// Something the server closes when it stops.
class Closeable {
 public:
  virtual ~Closeable() = default;
  // Called from the thread that stops the server, so implementations post the closing to their own
  // executor instead of touching the socket directly.
  virtual void shut() = 0;
};

// Shared by the server and its sessions. The fields above the mutex are set before the I/O threads
// start and only read afterwards, so they need no lock; the mutex guards `open` alone. With
// several I/O threads, different connections can call the handlers and the asset lookup at the
// same time.
struct ServerState {
  std::shared_ptr<const AssetSource> assets;
  ServerHandlers handlers;
  std::uint16_t port = 0;
  std::string csp;

  std::mutex mutex;
  std::vector<std::weak_ptr<Closeable>> open;

  void track(const std::shared_ptr<Closeable>& item) {
    std::lock_guard lock(mutex);
    // Ended sessions are swept out at each addition, so the list does not grow with the number of
    // connections ever made. It holds weak pointers and keeps no session alive.
    std::erase_if(open, [](const std::weak_ptr<Closeable>& weak) { return weak.expired(); });
    open.push_back(item);
  }
  // The port is part of the match: on port 5000, "localhost:5000" passes, while "localhost" and
  // "[::1]:5000" do not.
  bool names_this_server(std::string_view host) const {
    const std::string port_text = ":" + std::to_string(port);
    return host == "127.0.0.1" + port_text || host == "localhost" + port_text;
  }
  bool is_own_origin(std::string_view origin) const {
    const std::string port_text = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + port_text || origin == "http://localhost" + port_text;
  }
};

// One page's connection after the upgrade. Its state is touched only on the socket's strand: the
// public calls post there and the completion handlers run there, so it has no lock. Each pending
// operation holds a shared pointer to the session, which keeps it alive until the last one ends.
class WebSocketSession final : public PageLink,
                               public Closeable,
                               public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(tcp::socket&& socket, std::shared_ptr<ServerState> state)
      : ws_(std::move(socket)), state_(std::move(state)) {}

  void run(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxIncomingMessage);
    request_ = std::move(request);
    // The upgrade request has already been read by HttpSession, so the handshake answers it
    // instead of reading from the socket.
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->read_next();
    });
  }

  void send(std::string message) override {
    asio::post(ws_.get_executor(),
               [self = shared_from_this(), message = std::move(message)]() mutable {
                 self->enqueue(Outgoing{std::move(message), std::nullopt});
               });
  }

  void reply(std::string message) override {
    asio::post(ws_.get_executor(),
               [self = shared_from_this(), message = std::move(message)]() mutable {
                 self->enqueue(Outgoing{std::move(message), std::nullopt, true});
               });
  }

  void send_latest(std::string key, std::string message) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), key = std::move(key),
                                    message = std::move(message)]() mutable {
      // A waiting text is replaced in place and keeps its position: with A queued under a key,
      // then X, then B under the same key, the page receives B, then X. Once A is being written
      // its entry is gone, and B queues anew.
      auto waiting = self->latest_.find(key);
      if (waiting != self->latest_.end()) {
        waiting->second = std::move(message);
        return;
      }
      // The text must be stored before enqueue runs, since enqueue may start writing at once and
      // fetch it from `latest_`.
      self->latest_.emplace(key, std::move(message));
      self->enqueue(Outgoing{std::string(), std::move(key)});
    });
  }

  void close(std::string final_message) override {
    asio::post(ws_.get_executor(),
               [self = shared_from_this(), message = std::move(final_message)]() mutable {
                 self->enqueue(Outgoing{std::move(message), std::nullopt});
                 // If enqueue started a write, the write_next below returns at once; when the
                 // queue has drained, the flag turns the empty queue into a normal close.
                 self->close_after_queue_ = true;
                 self->write_next();
               });
  }

  void shut() override {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      // Closes the socket without a WebSocket close handshake; pending reads and writes then fail.
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
  }

 private:
  struct Outgoing {
    std::string text;
    std::optional<std::string> latest_key;  // the text is in `latest_`
    bool is_reply = false;
  };

  void read_next() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    // Any failed read, including an orderly close by the page, ends the connection here.
    if (ec) return finished();
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // A refused page is still read, so that the end of the connection is noticed, but what it
    // sends is thrown away.
    if (refused_) return read_next();
    if (!endpoint_) {
      auto label = state_->handlers.authenticate(text);
      if (!label) {
        refused_ = true;
        enqueue(Outgoing{state_->handlers.refusal_message, std::nullopt});
        close_after_queue_ = true;
        write_next();
        return read_next();
      }
      endpoint_ = state_->handlers.connected(shared_from_this(), *label);
    } else if (endpoint_->on_message(std::move(text))) {
      // reply() posts to this strand, so even a reply made inside on_message is queued after this
      // count goes up. Each reply needs a message for which on_message returned true, or the count
      // would wrap below zero.
      ++awaiting_reply_;
    }
    // Read on once replies are written out: a page that calls faster than it is
    // answered, or than it reads its answers, waits, and is never cut off for replies it
    // asked for.
    if (replies_hold_reading()) {
      reading_paused_ = true;
      return;
    }
    read_next();
  }

  bool replies_hold_reading() const {
    // The 64th unanswered message pauses reading, and writing one reply brings the count to 63 and
    // resumes it, unless the queued reply bytes are still over their bound.
    return awaiting_reply_ >= kMaxAwaitingReply || queued_reply_bytes_ > kMaxQueuedBytes;
  }

  void reply_written() {
    --awaiting_reply_;
    if (reading_paused_ && !replies_hold_reading()) {
      reading_paused_ = false;
      read_next();
    }
  }

  void finished() {
    // Moving the endpoint out first means it is told of the end once. It is null when the page
    // never proved a window.
    if (auto endpoint = std::move(endpoint_)) endpoint->on_closed();
    forget_queue();
  }

  void forget_queue() {
    queue_.clear();
    latest_.clear();
    queued_bytes_ = 0;
    queued_reply_bytes_ = 0;
    queued_replies_ = 0;
  }

  void enqueue(Outgoing outgoing) {
    if (closing_ || close_code_) return;
    // The extra byte gives empty entries a cost. An entry from send_latest has no text of its own
    // and counts as 1, so replacing its waiting text leaves the totals right. write_next must
    // subtract the same amount.
    const std::size_t bytes = outgoing.text.size() + 1;
    if (outgoing.is_reply) {
      // Replies are queued without a limit here; pausing the reads is what bounds them.
      queued_reply_bytes_ += bytes;
    } else if (queue_.size() - queued_replies_ >= kMaxQueuedMessages ||
               queued_bytes_ + bytes > kMaxQueuedBytes) {
      // With 1030 entries queued, 6 of them replies, 1024 unasked messages wait and the next one
      // disconnects the page. By size, a text of exactly 64 MiB counts one byte over the bound and
      // is refused even on an empty queue.
      support::diag("a page fell too far behind its messages and was disconnected");
      // The backlog is dropped so that the close need not wait for it. A message being written
      // lives in `current_` and is not disturbed.
      forget_queue();
      close_code_ = websocket::close_code::policy_error;
      return close_when_idle();
    } else {
      queued_bytes_ += bytes;
    }
    if (outgoing.is_reply) ++queued_replies_;
    queue_.push_back(std::move(outgoing));
    write_next();
  }

  void write_next() {
    if (writing_ || closing_) return;
    if (queue_.empty()) {
      // A policy close code already chosen is kept.
      if (close_after_queue_ && !close_code_) close_code_ = websocket::close_code::normal;
      return close_when_idle();
    }
    Outgoing next = std::move(queue_.front());
    queue_.pop_front();
    const bool is_reply = next.is_reply;
    if (is_reply) {
      // The sizes are subtracted before the text is moved out below, as the moved-from string no
      // longer tells its length.
      queued_reply_bytes_ -= next.text.size() + 1;
      --queued_replies_;
    } else {
      queued_bytes_ -= next.text.size() + 1;
    }
    if (next.latest_key) {
      // The entry is there: send_latest stores it along with its queue entry, and the two are
      // removed together here or in forget_queue.
      current_ = std::move(latest_[*next.latest_key]);
      latest_.erase(*next.latest_key);
    } else {
      current_ = std::move(next.text);
    }
    writing_ = true;
    ws_.text(true);
    // The write refers to the bytes of `current_` without copying them, so `current_` must stay
    // unchanged until the handler runs; `writing_` guards that.
    ws_.async_write(asio::buffer(current_),
                    [self = shared_from_this(), is_reply](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec) return self->read_to_the_end();
                      if (is_reply) self->reply_written();
                      self->write_next();
                    });
  }

  // Beast allows one write at a time: the close waits for the write in flight.
  void close_when_idle() {
    if (writing_ || closing_ || !close_code_) return;
    closing_ = true;
    ws_.async_close(*close_code_,
                    [self = shared_from_this()](beast::error_code) { self->read_to_the_end(); });
  }

  // A paused read would never see the connection end, and the endpoint would never be
  // told: reading resumes, and fails.
  void read_to_the_end() {
    // When reading is not paused a read is already pending, and Beast allows only one at a time.
    if (!reading_paused_) return;
    reading_paused_ = false;
    read_next();
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<ServerState> state_;
  http::request<http::string_body> request_;
  beast::flat_buffer buffer_;
  std::shared_ptr<PageEndpoint> endpoint_;
  bool refused_ = false;
  std::deque<Outgoing> queue_;
  std::size_t queued_bytes_ = 0;        // of the messages the page did not ask for
  std::size_t queued_reply_bytes_ = 0;  // of the replies to its own messages
  std::size_t queued_replies_ = 0;
  std::map<std::string, std::string> latest_;
  std::string current_;
  bool writing_ = false;
  std::size_t awaiting_reply_ = 0;
  bool reading_paused_ = false;
  bool close_after_queue_ = false;
  std::optional<websocket::close_code> close_code_;
  bool closing_ = false;
};

// Serves the requests of one connection in turn, or hands its socket to a WebSocketSession. Each
// completed response starts the next read if the connection stays open; otherwise no operation is
// left to hold the session, and it is destroyed with its socket.
class HttpSession final : public Closeable, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<ServerState> state)
      : stream_(std::move(socket)), state_(std::move(state)) {}

  void run() {
    // The accept handler does not run on this socket's strand, so the first read is moved there.
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_next(); });
  }

  void shut() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      self->stream_.socket().close(ignored);
    });
  }

 private:
  void read_next() {
    // A parser takes one message, so each request gets a new one. `buffer_` is kept, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(64 * 1024);
    // Also limits how long a kept-alive connection may sit idle between requests.
    stream_.expires_after(30s);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    // End of stream, timeout and exceeded limits all arrive here; no response is sent.
    if (ec) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    http::request<http::string_body> request = parser_->release();
    if (!state_->names_this_server(request[http::field::host])) {
      return respond(request, http::status::forbidden,
                     "This server answers only for its own address.\n", "text/plain; charset=utf-8",
                     true);
    }
    if (websocket::is_upgrade(request)) {
      // The target must equal the path exactly; a query string after it gives 403.
      if (request.target() != kBridgePath || !state_->is_own_origin(request[http::field::origin])) {
        return respond(request, http::status::forbidden, "Pages of other origins cannot connect.\n",
                       "text/plain; charset=utf-8", true);
      }
      // The limit for reading a request must not cut off a long-lived page connection;
      // WebSocketSession sets time limits of its own.
      stream_.expires_never();
      auto session = std::make_shared<WebSocketSession>(stream_.release_socket(), state_);
      state_->track(session);
      session->run(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return respond(request, http::status::method_not_allowed, "", "text/plain; charset=utf-8",
                     false);
    }
    auto asset =
        state_->assets->lookup(std::string_view(request.target().data(), request.target().size()));
    if (!asset) {
      return respond(request, http::status::not_found, "Not found.\n", "text/plain; charset=utf-8",
                     false);
    }
    respond(request, http::status::ok, std::move(asset->bytes), asset->content_type, false);
  }

  void respond(const http::request<http::string_body>& request, http::status status,
               std::string body, std::string_view content_type, bool close) {
    // Shared with the completion handler because the asynchronous write uses it after this
    // function has returned. The request is needed only until then.
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::content_type, content_type);
    response->set("Content-Security-Policy", state_->csp);
    response->set("X-Content-Type-Options", "nosniff");
    response->set("X-Frame-Options", "DENY");
    response->set("Referrer-Policy", "no-referrer");
    response->set(http::field::cache_control, "no-store");
    const bool keep_alive = !close && request.keep_alive();
    response->keep_alive(keep_alive);
    // Taken before the body moves, so HEAD reports the length GET would have: for a missing asset,
    // Content-Length 11 and no body.
    const std::size_t length = body.size();
    if (request.method() != http::verb::head) response->body() = std::move(body);
    response->content_length(length);
    http::async_write(
        stream_, *response,
        [self = shared_from_this(), response, keep_alive](beast::error_code ec, std::size_t) {
          if (ec) return;
          if (keep_alive) return self->read_next();
          beast::error_code ignored;
          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        });
  }

  beast::tcp_stream stream_;
  std::shared_ptr<ServerState> state_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace loopback_detail

using namespace loopback_detail;

struct LoopbackServer::Impl {
  // Declared first, so destroyed last: the acceptor is built on it.
  asio::io_context io{2};
  std::optional<tcp::acceptor> acceptor;
  std::shared_ptr<ServerState> state = std::make_shared<ServerState>();
  std::vector<std::thread> threads;

  void accept_next() {
    // Each socket gets a strand of its own, so one session's handlers never overlap though several
    // threads run the context. One accept is pending at a time.
    acceptor->async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      // Closing the acceptor in stop() ends the chain here; after other errors accepting goes on.
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
      if (!ec) {
        set_close_on_exec(socket.native_handle());
        auto session = std::make_shared<HttpSession>(std::move(socket), state);
        state->track(session);
        session->run();
      }
      accept_next();
    });
  }
};

LoopbackServer::LoopbackServer(std::shared_ptr<const AssetSource> assets, ServerHandlers handlers)
    : impl_(std::make_unique<Impl>()) {
  impl_->state->assets = std::move(assets);
  impl_->state->handlers = std::move(handlers);
}

LoopbackServer::~LoopbackServer() { stop(); }

support::Result<std::uint16_t, std::string> LoopbackServer::start(std::size_t io_threads) {
  beast::error_code ec;
  // Kept local until it listens, so a failed start leaves no acceptor or threads behind and stop()
  // has nothing to do.
  tcp::acceptor acceptor(impl_->io);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) set_close_on_exec(acceptor.native_handle());
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return support::unexpected("could not listen on 127.0.0.1: " + ec.message());
  // Port 0 was bound, so the number is known only now; the security policy is built from it.
  impl_->state->port = acceptor.local_endpoint().port();
  if (impl_->state->handlers.content_security_policy) {
    impl_->state->csp = impl_->state->handlers.content_security_policy(impl_->state->port);
  }
  impl_->acceptor.emplace(std::move(acceptor));
  // Accepting begins before the threads start, because run() returns at once when the context has
  // no work.
  impl_->accept_next();
  for (std::size_t i = 0; i < std::max<std::size_t>(io_threads, 1); ++i) {
    impl_->threads.emplace_back([this, i] {
      support::set_current_thread_name("tarnwick-io-" + std::to_string(i + 1));
      impl_->io.run();
    });
  }
  return impl_->state->port;
}

void LoopbackServer::stop() {
  // Makes a repeated stop, or one without a successful start, do nothing. It must not be called on
  // an I/O thread, since it joins them all.
  if (!impl_ || impl_->threads.empty()) return;
  asio::post(impl_->io, [this] {
    beast::error_code ignored;
    impl_->acceptor->close(ignored);
  });
  {
    std::lock_guard lock(impl_->state->mutex);
    for (auto& weak : impl_->state->open) {
      // shut() only posts, so no session code runs while the lock is held.
      if (auto open = weak.lock()) open->shut();
    }
  }
  // Every socket is closed, so every operation ends and the threads run out of work.
  for (auto& thread : impl_->threads) thread.join();
  impl_->threads.clear();
}

}  // namespace tarnwick::platform::window_shell
