/*
 * Runs a small HTTPS server inside the test process, with a CA and server certificate made afresh
 * for each instance. An acceptor thread starts one thread per connection, which does the
 * handshake, reads one request, records it, then takes the next scripted answer and closes.
 * Requests, script, open sockets and the stop flag share one mutex, and a condition variable
 * announces both new requests and the stop. Setup errors are reported as test failures.
 */
#include "tests/https/test_https_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>

namespace tarnwick::testing {
namespace {

// One deleter with an overload per type, so the same struct serves each of the smart pointers used
// here.
struct OpenSslFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(SSL* session) const { SSL_free(session); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using Certificate = std::unique_ptr<X509, OpenSslFree>;

void fail_setup(const char* step) {
  ADD_FAILURE() << "the test HTTPS server could not " << step << ": "
                << ERR_error_string(ERR_get_error(), nullptr);
}

// The context names issuer and subject so that values such as "hash" and "keyid" can be worked out
// from their keys. X509_add_ext stores a copy, so the extension made here must still be freed.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return fail_setup("make a certificate extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, issued by `issuer` (itself when no
// issuer is given), valid from an hour ago for a day.
Certificate make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer,
                             long serial) {
  Certificate certificate(X509_new());
  // Versions count from zero: 2 means X.509 v3, which certificates with extensions require.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  // The subject is filled in before this point, so a self-issued certificate gets its complete
  // name as issuer.
  X509_set_issuer_name(certificate.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  return certificate;
}

// Must come after the last extension, because the signature covers them; anything added later
// would make it invalid.
void sign(X509* certificate, EVP_PKEY* key) {
  if (X509_sign(certificate, key, EVP_sha256()) == 0) fail_setup("sign a certificate");
}

// Codes without an entry get a placeholder, so a 202 goes out as "HTTP/1.1 202 Status".
std::string reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for negative values, which a plain char above
           // 127 can have.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

struct TestHttpsServer::Tls {
  SSL_CTX* context = nullptr;

  ~Tls() { SSL_CTX_free(context); }
};

// Returns the first match when a name is repeated. The view points into this record and is valid
// only as long as the record is.
std::optional<std::string_view> RecordedRequest::header(std::string_view name) const {
  for (const auto& header : headers) {
    if (equal_ignoring_case(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

TestHttpsServer::TestHttpsServer(std::vector<std::string> host_names)
    : tls_(std::make_unique<Tls>()) {
  // A client that hangs up early must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  default_answer_.body = "{}";
  // mkdtemp overwrites the six X characters in place, so the path has to be in a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-https-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  folder_ = pattern;
  ca_file_ = folder_ / "ca.pem";

  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) {
    fail_setup("make its keys");
    return;
  }
  Certificate ca = make_certificate(ca_key.get(), "Tarnwick Test CA", nullptr, 1);
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Needed before the server certificate is made: its "keyid" extension below takes the identifier
  // from this one.
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  sign(ca.get(), ca_key.get());

  Certificate server = make_certificate(
      server_key.get(), host_names.empty() ? "localhost" : host_names.front(), ca.get(), 2);
  std::string names;
  // Two hosts a.test and b.test give "DNS:a.test,DNS:b.test". With no hosts the extension is left
  // out and the name is just "localhost".
  for (const std::string& host : host_names) names += (names.empty() ? "DNS:" : ",DNS:") + host;
  if (!names.empty()) add_extension(server.get(), ca.get(), NID_subject_alt_name, names.c_str());
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
  sign(server.get(), ca_key.get());

  // Only the CA certificate is written, for clients to trust; both private keys stay in memory.
  FILE* out = std::fopen(ca_file_.c_str(), "w");
  if (out == nullptr || PEM_write_X509(out, ca.get()) == 0) fail_setup("write its CA file");
  if (out != nullptr) std::fclose(out);

  // The context takes its own references to certificate and key, so the local smart pointers may
  // release theirs at the end of the constructor.
  tls_->context = SSL_CTX_new(TLS_server_method());
  if (tls_->context == nullptr || SSL_CTX_use_certificate(tls_->context, server.get()) != 1 ||
      SSL_CTX_use_PrivateKey(tls_->context, server_key.get()) != 1) {
    fail_setup("load its certificate");
    return;
  }

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "the test HTTPS server could not listen on 127.0.0.1";
    return;
  }
  // Port 0 was bound, so this is the number the kernel chose.
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_connections(); });
}

TestHttpsServer::~TestHttpsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting the sockets down ends reads that are blocked in a connection thread; the
    // notification below ends the waits in pause_until.
    for (int fd : open_connections_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  // Joined before the thread list is taken, so no connection thread can be added afterwards.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(connection_threads_);
  }
  // Done without the lock, since each connection thread needs it in its finish step.
  for (auto& thread : threads) thread.join();
  if (listener_ >= 0) ::close(listener_);
  std::error_code ec;
  // The error code overload is used so that a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(folder_, ec);
}

// The endpoint keeps its real host name, while the connection itself goes to this port on
// 127.0.0.1.
platform::HttpsClientSettings TestHttpsServer::client_settings() const {
  platform::HttpsClientSettings settings;
  settings.use_proxies = false;
  settings.ca_file = ca_file_;
  settings.loopback = platform::LoopbackConnect{"127.0.0.1", port_};
  return settings;
}

void TestHttpsServer::answer(ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(answer));
}

void TestHttpsServer::set_default_answer(ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  default_answer_ = std::move(answer);
}

std::vector<RecordedRequest> TestHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Returns false if the time runs out first. It counts requests that were received in full, whether
// or not they have been answered.
bool TestHttpsServer::wait_for_requests(std::size_t count,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void TestHttpsServer::accept_connections() {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd waiting{listener_, POLLIN, 0};
    // Wakes at least every 50 ms to look at the stop flag, as nothing else interrupts this wait.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Checked again because the stop may have come since the check above. A socket added now would
    // miss the destructor's shutdown, and joining its thread could block.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_connections_.push_back(fd);
    connection_threads_.emplace_back([this, fd] { serve(fd); });
  }
}

// Each scripted answer is used once; after that the default is copied for as many requests as
// come.
ScriptedAnswer TestHttpsServer::next_answer() {
  std::lock_guard lock(mutex_);
  if (script_.empty()) return default_answer_;
  ScriptedAnswer answer = std::move(script_.front());
  script_.pop_front();
  return answer;
}

// False means the server is stopping. The predicate is needed because the same condition variable
// also signals new requests, which must not cut the pause short.
bool TestHttpsServer::pause_until(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, until, [&] { return stopping_; });
  return !stopping_;
}

void TestHttpsServer::serve(int fd) {
  std::unique_ptr<SSL, OpenSslFree> session(SSL_new(tls_->context));
  // Takes the descriptor off the list and closes it under one lock, so the destructor cannot shut
  // down a reused number. SSL_set_fd does not hand over ownership, so this is the only close.
  auto finish = [&] {
    std::lock_guard lock(mutex_);
    std::erase(open_connections_, fd);
    ::close(fd);
  };
  SSL_set_fd(session.get(), fd);
  // A client that rejects the certificate ends here, and no request is recorded.
  if (SSL_accept(session.get()) != 1) return finish();

  std::string received;
  char buffer[4096];
  auto read_more = [&] {
    int got = SSL_read(session.get(), buffer, sizeof(buffer));
    if (got <= 0) return false;
    received.append(buffer, std::size_t(got));
    return true;
  };
  std::size_t head_end;
  // The head may arrive in several pieces, and the last piece may already hold the start of the
  // body, which stays in `received`.
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more()) return finish();
  }
  RecordedRequest request;
  // A view into `received`, which is changed further down; whatever must last is copied into
  // strings before that.
  std::string_view head(received.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::size_t first_space = request_line.find(' ');
  std::size_t second_space = request_line.find(' ', first_space + 1);
  request.method = std::string(request_line.substr(0, first_space));
  // For "POST /v1/events HTTP/1.1" the spaces are at 4 and 15, so 10 characters from position 5
  // form the target.
  request.target =
      std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  std::size_t content_length = 0;
  // `line_end` is the line break before the next header, or npos after the last one, which ends
  // the loop.
  while (line_end != std::string_view::npos && line_end < head.size()) {
    std::size_t start = line_end + 2;
    std::size_t next = head.find("\r\n", start);
    std::string_view line =
        head.substr(start, next == std::string_view::npos ? head.npos : next - start);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
      // Without this header the length stays 0 and the recorded body is empty.
      if (equal_ignoring_case(line.substr(0, colon), "Content-Length")) {
        content_length = std::stoul(std::string(value));
      }
    }
    line_end = next;
  }
  // Drops the head and its four-byte blank line, so that the sizes below count body bytes only.
  received.erase(0, head_end + 4);
  while (received.size() < content_length) {
    if (!read_more()) return finish();
  }
  request.body = received.substr(0, content_length);
  request.received_at = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    // Recorded before an answer is chosen, so a client that has its response can rely on being in
    // requests(), and unanswered requests count too.
    requests_.push_back(std::move(request));
  }
  changed_.notify_all();

  ScriptedAnswer answer = next_answer();
  if (answer.never_answer) {
    // Lasts until the server stops, even if the client gives up earlier.
    pause_until(std::chrono::steady_clock::time_point::max());
    return finish();
  }
  // A stop during the delay closes the connection without an answer.
  if (!pause_until(std::chrono::steady_clock::now() + answer.delay)) return finish();
  std::string response =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
  for (const auto& header : answer.headers) response += header.name + ": " + header.value + "\r\n";
  switch (answer.body_form) {
    case ScriptedAnswer::BodyForm::Sized:
      response += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
      break;
    // No length is announced, so the client finds the end of the body by the close.
    case ScriptedAnswer::BodyForm::CloseDelimited:
      break;
    case ScriptedAnswer::BodyForm::CutShort:
      // Promises 100 bytes more than are sent: a body of "{}" is announced as 102 bytes, and the
      // close comes after 2.
      response += "Content-Length: " + std::to_string(answer.body.size() + 100) + "\r\n";
      break;
  }
  // Matches what serve does: one request per connection, so a retry has to connect again.
  response += "Connection: close\r\n\r\n" + answer.body;
  SSL_write(session.get(), response.data(), int(response.size()));
  // Sends the TLS closing alert before the socket is closed, which marks the end as deliberate.
  SSL_shutdown(session.get());
  finish();
}

}  // namespace tarnwick::testing
