#pragma once
// One HTTPS request at a time, as the usage uploader and the updater send them: a method,
// headers and a body out; the status and headers back before any of the body, which goes
// to a callback that may stop it. Redirects are never followed. Through a proxy only the
// server's own answer is handed back, never the proxy's answer to CONNECT. The caller's stop token
// cancels a request at once. A client is built once and shared: `send` may run on many
// threads at the same time.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tarnwick::platform {

struct HttpsHeader {
  std::string name;
  std::string value;

  bool operator==(const HttpsHeader&) const = default;
};

struct HttpsRequest {
  std::string method;  // "GET", "POST"
  std::string url;     // an https URL
  std::vector<HttpsHeader> headers;
  std::string body;
};

// The answer's status line and headers, in the order received (names as sent).
struct HttpsResponseHead {
  long status = 0;
  std::vector<HttpsHeader> headers;

  // The first header of that name (compared without regard to case), if any.
  std::optional<std::string_view> first(std::string_view name) const {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const HttpsHeader& header : headers) {
      if (header.name.size() == name.size() &&
          std::equal(name.begin(), name.end(), header.name.begin(),
                     [&](char a, char b) { return lower(a) == lower(b); })) {
        return std::string_view(header.value);
      }
    }
    return std::nullopt;
  }
};

enum class HttpsFailureKind {
  BadUrl,    // the URL did not parse, or is not https
  Connect,   // no connection (resolving, refusing, the connect time-out)
  Tls,       // the handshake or the peer's certificate failed
  TimedOut,  // the head or the whole request did not arrive in time
  Stopped,   // the caller's stop was requested
  Other,     // any other sending or receiving error, also a body cut short
};

struct HttpsFailure {
  HttpsFailureKind kind = HttpsFailureKind::Other;
  std::string message;  // one line, for diagnostics; never holds a header value
};

// What the caller does with the answer as it arrives. `on_head` decides whether the
// body is read at all (false: the request ends after the head, which is still a
// success); `on_body` takes the body in pieces and may stop it (false: the request ends
// as a success with what was read). Absent callbacks read nothing past the head.
struct HttpsExchange {
  std::function<bool(const HttpsResponseHead&)> on_head;
  std::function<bool(std::string_view piece)> on_body;
};

// Where a test's requests are connected instead of the URL's host: a loopback address and
// port. The URL keeps its host name, which the certificate is checked against.
struct LoopbackConnect {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;
};

struct HttpsClientSettings {
  std::vector<HttpsHeader> default_headers;  // sent with every request
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds head_timeout{5000};  // from the start to the end of the head
  std::optional<std::chrono::milliseconds> overall_timeout;  // the whole request, body too
  bool use_proxies = true;                                   // from the environment
  // Test-only seams: trust this CA file instead of the system's, and connect every request
  // to this loopback address (proxies are then off whatever `use_proxies` says).
  std::optional<std::filesystem::path> ca_file;
  std::optional<LoopbackConnect> loopback;
};

class HttpsClient {
 public:
  virtual ~HttpsClient() = default;

  // Sends the request and blocks until the answer's head (and the body the exchange
  // reads) has arrived, a time-out passed, the request failed or `stop` was requested.
  virtual support::Result<HttpsResponseHead, HttpsFailure> send(const HttpsRequest& request,
                                                                const HttpsExchange& exchange,
                                                                std::stop_token stop) const = 0;
};

// The libcurl client (OpenSSL underneath). Fails when the settings cannot work: a
// loopback seam whose address is not a loopback address, or a default header that is
// not a plain "Name: value" line.
support::Result<std::shared_ptr<const HttpsClient>, std::string> make_https_client(
    HttpsClientSettings settings);

}  // namespace tarnwick::platform
