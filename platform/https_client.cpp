/*
 * Builds an HTTPS client over libcurl whose send gives each request an easy and a multi handle of
 * its own. send checks the request, sets the options and hands over to run, which drives libcurl
 * until the transfer ends, runs out of time or is stopped. Inside that loop libcurl calls
 * take_header_line and take_body_piece on the sending thread; they pass the answer to the exchange
 * and note progress in a Transfer that run and send read. make_https_client comes first, as it
 * checks the settings and initialises libcurl.
 */
#include "platform/https_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <mutex>

#include "support/fatal.hpp"

namespace tarnwick::platform {
namespace {

// Concurrent first callers wait in call_once until the one initialisation is done.
void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      support::fatal("libcurl must initialise before the first HTTPS request");
    }
  });
}

bool is_loopback_address(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool is_token_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A name libcurl sends as given and a value that cannot start another header line.
bool is_plain_header(const HttpsHeader& header) {
  if (header.name.empty() ||
      !std::all_of(header.name.begin(), header.name.end(), is_token_character)) {
    return false;
  }
  // NUL is refused because the line later goes to curl_slist_append as a C string, which would cut
  // it there.
  return header.value.find_first_of("\r\n", 0) == std::string::npos &&
         header.value.find('\0') == std::string::npos;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// CURL and CURLM are both void, so each handle kind has its own deleter.
struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks of one transfer share with `send`.
struct Transfer {
  const HttpsExchange* exchange = nullptr;
  HttpsResponseHead head;
  // Set at the blank line that ends a final head; from then on run no longer applies the head
  // deadline.
  bool head_done = false;
  // The exchange asked to read no further: the transfer ends with an error that is not one.
  bool ended_by_caller = false;
};

// libcurl hands over one whole header line per call, line end included. Returning any count other
// than length makes it abort the transfer, which is how an exchange ends a request early.
size_t take_header_line(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (transfer->head_done) return length;  // trailers of a chunked body
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new head (after an interim 1xx one) starts over.
    transfer->head = HttpsResponseHead{};
    // "HTTP/1.1 204 No Content" is read from after the first space to the first non-digit: 2, 20,
    // 204. With no space the loop starts at the end and the status stays 0.
    auto space = line.find(' ');
    long status = 0;
    for (size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      status = status * 10 + (line[i] - '0');
    }
    transfer->head.status = status;
    return length;
  }
  if (line.empty()) {
    // The blank line after an interim head is passed over without calling on_head; the final
    // status line then resets the head.
    if (transfer->head.status >= 100 && transfer->head.status < 200) return length;
    transfer->head_done = true;
    const HttpsExchange& exchange = *transfer->exchange;
    bool read_body = exchange.on_head ? exchange.on_head(transfer->head) : false;
    if (!read_body || !exchange.on_body) {
      // Marks the coming write error as wanted, so that send can tell it from a real one. The
      // blank line still counts its line end in length, so 0 does signal an abort.
      transfer->ended_by_caller = true;
      return 0;
    }
    return length;
  }
  auto colon = line.find(':');
  // Splits at the first colon, so "X: a:b" gives the value "a:b"; a line without a colon is
  // skipped.
  if (colon != std::string_view::npos) {
    transfer->head.headers.push_back(HttpsHeader{std::string(line.substr(0, colon)),
                                                 std::string(trim_blanks(line.substr(colon + 1)))});
  }
  return length;
}

// The piece is a view of libcurl's buffer, valid only during the call, so on_body must copy what
// it wants to keep.
size_t take_body_piece(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  const HttpsExchange& exchange = *transfer->exchange;
  if (!exchange.on_body || !exchange.on_body(std::string_view(data, length))) {
    transfer->ended_by_caller = true;
    return 0;
  }
  return length;
}

HttpsFailureKind failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpsFailureKind::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HttpsFailureKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpsFailureKind::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return HttpsFailureKind::Tls;
    default:
      return HttpsFailureKind::Other;
  }
}

support::Unexpected<HttpsFailure> failed(HttpsFailureKind kind, std::string message) {
  return support::unexpected(HttpsFailure{kind, std::move(message)});
}

class CurlHttpsClient final : public HttpsClient {
 public:
  explicit CurlHttpsClient(HttpsClientSettings settings) : settings_(std::move(settings)) {}

  support::Result<HttpsResponseHead, HttpsFailure> send(const HttpsRequest& request,
                                                        const HttpsExchange& exchange,
                                                        std::stop_token stop) const override {
    // A request stopped beforehand opens no connection.
    if (stop.stop_requested()) return failed(HttpsFailureKind::Stopped, "the request was stopped");
    for (const HttpsHeader& header : request.headers) {
      if (!is_plain_header(header)) {
        return failed(HttpsFailureKind::Other, "a request header is not a plain header line");
      }
    }
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
    if (!easy || !multi)
      return failed(HttpsFailureKind::Other, "libcurl could not start a request");

    Transfer transfer;
    transfer.exchange = &exchange;
    char error_text[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListFree> headers;
    std::unique_ptr<curl_slist, ListFree> connect_to;
    auto add_header = [&](std::string line) {
      // Append returns the list's head, which is the same pointer once the list has an entry.
      // Ownership must be released first, or reset would free the very list it is about to hold.
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (grown != nullptr) {
        (void)headers.release();
        headers.reset(grown);
      }
    };
    // Defaults go in before the request's own headers; a name in both is added twice, not
    // replaced.
    for (const HttpsHeader& header : settings_.default_headers) {
      add_header(header.name + ": " + header.value);
    }
    for (const HttpsHeader& header : request.headers) add_header(header.name + ": " + header.value);
    // libcurl would hold a larger body back for a "100 Continue" first.
    add_header("Expect:");

    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
    // threads sending.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Any other scheme ends as CURLE_UNSUPPORTED_PROTOCOL, which failure_kind reports as BadUrl.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(settings_.connect_timeout.count()));
    if (settings_.overall_timeout) {
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(settings_.overall_timeout->count()));
    }
    // libcurl parses the URL when the transfer starts, so a malformed one can also surface later
    // as CURLE_URL_MALFORMAT.
    if (curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) != CURLE_OK) {
      return failed(HttpsFailureKind::BadUrl, "the URL did not parse");
    }
    if (request.method == "GET") {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
      if (request.method != "POST") {
        // Replaces only the method word: a PUT with the body "abc" still goes through the POST
        // path below and sends those 3 bytes.
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      }
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      // The explicit size lets a body contain NUL bytes. POSTFIELDS does not copy, so request.body
      // must stay unchanged until run returns.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (settings_.ca_file) {
      curl_easy_setopt(handle, CURLOPT_CAINFO, settings_.ca_file->c_str());
      // Clears the default certificate directory, which would otherwise be trusted alongside the
      // given file.
      curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    if (settings_.loopback) {
      const LoopbackConnect& target = *settings_.loopback;
      // An IPv6 address needs brackets to keep its colons apart from the port's: ::1 with port
      // 8443 becomes "::[::1]:8443".
      std::string address = target.address.find(':') == std::string::npos
                                ? target.address
                                : "[" + target.address + "]";
      // Empty host and port match every request, so no name is ever looked up.
      connect_to.reset(
          curl_slist_append(nullptr, ("::" + address + ":" + std::to_string(target.port)).c_str()));
      curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to.get());
    }
    if (settings_.loopback || !settings_.use_proxies) curl_easy_setopt(handle, CURLOPT_PROXY, "");
    // A proxy's answer to CONNECT ("200 Connection established", or a 407) is not the
    // server's: only the head of the answer to the request itself is taken.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, take_header_line);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, take_body_piece);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
      return failed(HttpsFailureKind::Other, "libcurl could not start a request");
    }
    auto result = run(multi.get(), transfer, stop);
    // Done on every outcome of run, before either handle is freed; it also ends a transfer still
    // under way.
    curl_multi_remove_handle(multi.get(), handle);
    if (!result) return support::unexpected(std::move(result).error());
    CURLcode code = *result;
    // An early end by the exchange arrives as an error code yet counts as success; a body that
    // breaks off by itself after the head remains a failure.
    if (transfer.head_done && (code == CURLE_OK || transfer.ended_by_caller)) {
      return std::move(transfer.head);
    }
    std::string message = curl_easy_strerror(code);
    if (error_text[0] != '\0') message += std::string(": ") + error_text;
    if (code == CURLE_OK) return failed(HttpsFailureKind::Other, "the answer had no head");
    return failed(failure_kind(code), std::move(message));
  }

 private:
  // Drives the transfer until it ends; the head deadline and the stop are checked at
  // every wake, and a stop request wakes the wait at once.
  support::Result<CURLcode, HttpsFailure> run(CURLM* multi, const Transfer& transfer,
                                              const std::stop_token& stop) const {
    // curl_multi_wakeup may be called from another thread, and a wake sent before the poll makes
    // the next poll return at once, so no stop is missed. The callback is unregistered when run
    // returns, while the multi handle still exists.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    auto head_deadline = std::chrono::steady_clock::now() + settings_.head_timeout;
    while (true) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        return failed(HttpsFailureKind::Other, "libcurl could not drive the request");
      }
      // Tested before the stop, so a transfer that has already finished keeps its result.
      if (running == 0) break;
      if (stop.stop_requested())
        return failed(HttpsFailureKind::Stopped, "the request was stopped");
      auto now = std::chrono::steady_clock::now();
      int wait_ms = 1000;
      if (!transfer.head_done) {
        if (now >= head_deadline) {
          return failed(
              HttpsFailureKind::TimedOut,
              "no answer within " + std::to_string(settings_.head_timeout.count()) + " ms");
        }
        // Rounded up, so that 0.3 ms left waits 1 ms instead of spinning at 0; 4200 ms left is
        // capped at 1000.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(head_deadline - now).count();
        wait_ms = int(std::clamp<long long>(left, 1, 1000));
      }
      if (curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
        return failed(HttpsFailureKind::Other, "libcurl could not wait for the request");
      }
    }
    int left_in_queue = 0;
    CURLMsg* message = curl_multi_info_read(multi, &left_in_queue);
    if (message == nullptr || message->msg != CURLMSG_DONE) {
      return failed(HttpsFailureKind::Other, "libcurl lost the request");
    }
    // The message belongs to the multi handle and is lost when send removes the easy handle, so
    // the code is copied out here.
    return message->data.result;
  }

  HttpsClientSettings settings_;
};

}  // namespace

support::Result<std::shared_ptr<const HttpsClient>, std::string> make_https_client(
    HttpsClientSettings settings) {
  if (settings.loopback && !is_loopback_address(settings.loopback->address)) {
    return support::unexpected(std::string("the connect-to address is not a loopback address"));
  }
  // Checked once, as the settings do not change afterwards; send then checks only the request's
  // own headers.
  for (const HttpsHeader& header : settings.default_headers) {
    if (!is_plain_header(header)) {
      return support::unexpected(std::string("a default header is not a plain header line"));
    }
  }
  initialise_curl_once();
  return std::shared_ptr<const HttpsClient>(std::make_shared<CurlHttpsClient>(std::move(settings)));
}

}  // namespace tarnwick::platform
