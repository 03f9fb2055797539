/*
 * Talks to the shell over one WebSocket on the calling thread. The constructor connects, sends the
 * token and reads one message before a command goes out. After that invoke() numbers a call and
 * reads until the reply with that number, putting events it passes into events_, which
 * wait_event() empties before it reads the socket itself. flood() instead runs a write chain and a
 * read chain on the same stream through the io_context.
 */
#include "tests/tarnwick_run/page_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <vector>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::testing {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using support::Json;

}  // namespace

struct PageClient::Connection {
  net::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;

  void send(const Json& message) { ws.write(net::buffer(support::to_compact_json(message))); }
  // The next message, none at the deadline or when the connection ended.
  std::optional<Json> receive(std::chrono::steady_clock::time_point until) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    beast::get_lowest_layer(ws).expires_after(left);
    // ws.read appends to the buffer; without the clear, the previous message would stand before
    // the new one and the text would not parse.
    buffer.clear();
    beast::error_code error;
    ws.read(buffer, error);
    if (error) return std::nullopt;
    auto parsed = support::parse_json(beast::buffers_to_string(buffer.data()));
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
  }
};

PageClient::PageClient(const std::string& url) : connection_(std::make_unique<Connection>()) {
  // http://127.0.0.1:PORT/page.html#token=...
  const auto host_start = url.find("//") + 2;
  // With port 4321, host_start is 7 and host_end is 21, so host is 14 characters including the
  // port, which is read from behind its colon.
  const auto host_end = url.find('/', host_start);
  const std::string host = url.substr(host_start, host_end - host_start);
  const auto port = static_cast<unsigned short>(std::stoi(host.substr(host.find(':') + 1)));
  auto& ws = connection_->ws;
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(30));
  beast::get_lowest_layer(ws).connect({net::ip::make_address("127.0.0.1"), port});
  // As a browser does, the page takes a message of any size the shell sends: Recent Drops
  // at their bound come in one message of about 48 MiB.
  ws.read_message_max(0);
  ws.set_option(beast::websocket::stream_base::decorator(
      [origin = "http://" + host](beast::websocket::request_type& request) {
        request.set(beast::http::field::origin, origin);
      }));
  ws.handshake(host, "/_tarnwick/bridge");
  const std::string token = url.substr(url.find("token=") + 6, 32);
  connection_->send(Json::object({{"type", "hello"}, {"token", token}}));
  connection_->receive(std::chrono::steady_clock::now() + std::chrono::seconds(30));
}

PageClient::~PageClient() {
  // The error_code overload keeps the destructor from throwing when the connection has already
  // ended.
  beast::error_code ignored;
  connection_->ws.close(beast::websocket::close_code::normal, ignored);
}

std::optional<Json> PageClient::invoke(const std::string& command, Json args,
                                       std::chrono::seconds deadline) {
  const std::uint64_t id = next_id_++;
  connection_->send(
      Json::object({{"type", "invoke"}, {"id", id}, {"cmd", command}, {"args", std::move(args)}}));
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (auto message = connection_->receive(until)) {
    // A reply without an id reads as 0, which matches no call because next_id_ starts at 1. A
    // reply with another id is dropped.
    if (message->value("type", "") == "reply" && message->value("id", std::uint64_t{0}) == id) {
      return message;
    }
    if (message->value("type", "") == "event") events_.push_back(std::move(*message));
  }
  return std::nullopt;
}

PageClient::FloodOutcome PageClient::flood(const std::string& command, const Json& args,
                                           std::size_t count, std::chrono::seconds deadline) {
  Connection& connection = *connection_;
  auto& ws = connection.ws;
  // net::buffer only points at a string, so the calls are built up front and stay in place until
  // their writes complete.
  std::vector<std::string> calls;
  calls.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    calls.push_back(support::to_compact_json(
        Json::object({{"type", "invoke"}, {"id", next_id_++}, {"cmd", command}, {"args", args}})));
  }
  FloodOutcome outcome;
  std::size_t written = 0;
  // One read and one write at a time, each started again from its own completion.
  std::function<void()> write_next = [&] {
    // written counts finished writes and is also the index of the next one: with three calls it
    // goes 0, 1, 2 and the chain stops at 3.
    if (written == calls.size()) return;
    ws.async_write(net::buffer(calls[written]), [&](beast::error_code error, std::size_t) {
      if (error) return;
      ++written;
      write_next();
    });
  };
  std::function<void()> read_next = [&] {
    connection.buffer.clear();
    ws.async_read(connection.buffer, [&](beast::error_code error, std::size_t) {
      if (error) return;
      auto message = support::parse_json(beast::buffers_to_string(connection.buffer.data()));
      if (!message) return;
      const std::string type = message->value("type", "");
      if (type == "closing") {
        outcome.closing = message->value("reason", "");
      } else if (type == "reply") {
        ++outcome.replies;
        if (!message->value("ok", false)) {
          ++outcome.failed;
          if (!outcome.first_failure) outcome.first_failure = *message;
        }
      }
      // Events and a closing message do not count, so reading goes on past them; the last awaited
      // reply starts no new read.
      if (outcome.replies < count) read_next();
    });
  };
  // Set once for the whole flood, before either chain starts. When it expires, the pending
  // operations complete with an error and neither chain starts again, so run() returns.
  beast::get_lowest_layer(ws).expires_after(deadline);
  write_next();
  read_next();
  // run() would return at once on a stopped context. The completions run inside it, on this
  // thread, while the locals they refer to still exist.
  connection.io.restart();
  connection.io.run();
  return outcome;
}

bool PageClient::listen(const std::string& event) {
  auto reply = invoke("plugin:event|listen", Json::object({{"event", event}}));
  return reply && reply->value("ok", false);
}

std::optional<Json> PageClient::wait_event(const std::string& event,
                                           const std::function<bool(const Json&)>& wanted,
                                           std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  // Events looked at here are gone, matching or not: with A and B queued, waiting for B drops A
  // too, so wait for events in the order they arrive.
  while (!events_.empty()) {
    Json message = std::move(events_.front());
    events_.pop_front();
    if (message.value("event", "") == event && wanted(message["payload"])) {
      return message["payload"];
    }
  }
  while (auto message = connection_->receive(until)) {
    if (message->value("type", "") == "event" && message->value("event", "") == event &&
        wanted((*message)["payload"])) {
      return (*message)["payload"];
    }
  }
  return std::nullopt;
}

}  // namespace tarnwick::testing
