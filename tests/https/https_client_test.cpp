/*
 * Checks the HTTPS client against a test server that plays scripted answers and records the
 * requests it reads. A test queues an answer, builds a client from that server's own settings,
 * sends, and then compares the result, what the callbacks were handed and what the server
 * recorded. The server's record matters as much as the result: it shows that a refused request was
 * not sent and that a redirect caused no second one.
 */
#include "platform/https_client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "tests/https/test_https_server.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using platform::HttpsExchange;
using platform::HttpsFailureKind;
using testing::ScriptedAnswer;
using testing::TestHttpsServer;

// Names under .test are reserved for testing, so this is no real host; the settings taken from the
// server lead the client to it.
constexpr const char* kUrl = "https://usage.tarnwick.test/v1/events";

std::shared_ptr<const platform::HttpsClient> client_for(const TestHttpsServer& server,
                                                        std::chrono::milliseconds head = 2000ms) {
  auto settings = server.client_settings();
  settings.default_headers = {{"App-Key", "test-key"}};
  settings.head_timeout = head;
  auto client = platform::make_https_client(settings);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded here
  // and null is returned.
  EXPECT_TRUE(client) << (client ? "" : client.error());
  return client ? *client : nullptr;
}

platform::HttpsRequest post(std::string body = "{}") {
  return platform::HttpsRequest{
      "POST", kUrl, {{"Content-Type", "application/json"}}, std::move(body)};
}

// An exchange that reads the whole body into `body`.
HttpsExchange reading_into(std::string& body, std::vector<long>& heads_seen_before_body) {
  // Both callbacks hold references, so the body and the list must outlive the send. Returning true
  // asks the client to carry on.
  return HttpsExchange{[&](const platform::HttpsResponseHead& head) {
                         heads_seen_before_body.push_back(head.status);
                         return true;
                       },
                       [&](std::string_view piece) {
                         EXPECT_FALSE(heads_seen_before_body.empty()) << "body before the head";
                         body.append(piece);
                         return true;
                       }};
}

TEST(HttpsClientTest, SendsTheRequestAndHandsTheHeadOverBeforeTheBody) {
  TestHttpsServer server;
  server.answer(
      ScriptedAnswer::with_status(201, {{"X-Answer", "yes"}, {"Retry-After", " 3 "}}, "created"));
  auto client = client_for(server);
  std::string body;
  std::vector<long> heads;
  auto answer = client->send(post(R"({"a":1})"), reading_into(body, heads), {});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 201);
  // Scripted as "X-Answer" and asked for in lower case: header names match whatever their case.
  // Retry-After was scripted as " 3 " and must come back without its spaces.
  EXPECT_EQ(answer->first("x-answer"), "yes");
  EXPECT_EQ(answer->first("Retry-After"), "3");
  EXPECT_EQ(body, "created");
  // Exactly one entry, so the head was handed over once.
  EXPECT_EQ(heads, std::vector<long>{201});

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/events");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  // The name from the URL, not the loopback address the client really connects to.
  EXPECT_EQ(requests[0].header("Host"), "usage.tarnwick.test");
  EXPECT_EQ(requests[0].header("App-Key"), "test-key");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // An Expect header would announce that the client may hold the body back until the server sends
  // an interim answer.
  EXPECT_FALSE(requests[0].header("Expect"));
}

TEST(HttpsClientTest, BodiesWithoutLengthCutShortOrStoppedByTheCaller) {
  TestHttpsServer server;
  auto client = client_for(server);
  std::string big(100000, 'x');

  // With no length given, the close of the connection is the only mark of the body's end and must
  // count as a whole answer.
  auto close_delimited = ScriptedAnswer::with_status(200, {}, "until the close");
  close_delimited.body_form = ScriptedAnswer::BodyForm::CloseDelimited;
  server.answer(close_delimited);
  std::string body;
  std::vector<long> heads;
  auto answer = client->send(post(), reading_into(body, heads), {});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(body, "until the close");

  auto cut_short = ScriptedAnswer::with_status(200, {}, "short");
  cut_short.body_form = ScriptedAnswer::BodyForm::CutShort;
  server.answer(cut_short);
  // The callback appends, so the text of the previous answer has to go first.
  body.clear();
  answer = client->send(post(), reading_into(body, heads), {});
  ASSERT_FALSE(answer) << "a body cut short is not a whole answer";
  EXPECT_EQ(answer.error().kind, HttpsFailureKind::Other);

  server.answer(ScriptedAnswer::with_status(200, {}, big));
  std::size_t read = 0;
  answer = client->send(post(),
                        HttpsExchange{[](const auto&) { return true; },
                                      [&](std::string_view piece) {
                                        read += piece.size();
                                        // Stopping from the callback is the caller's choice, so
                                        // the send still succeeds. The check below relies on the
                                        // 100000 bytes arriving in more than one piece.
                                        return false;  // enough
                                      }},
                        {});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_LT(read, big.size());

  // Without callbacks nothing past the head is read.
  server.answer(ScriptedAnswer::with_status(200, {}, big));
  answer = client->send(post(), HttpsExchange{}, {});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST(HttpsClientTest, RedirectsAreNotFollowed) {
  for (int status : {301, 302}) {
    // A new server for each status, so the count of requests starts at zero.
    TestHttpsServer server;
    server.answer(ScriptedAnswer::with_status(
        status, {{"Location", "https://usage.tarnwick.test/elsewhere"}}));
    auto answer = client_for(server)->send(post(), HttpsExchange{}, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status);
    // The wait for a second request has to run out, which costs 200 ms for each status.
    EXPECT_FALSE(server.wait_for_requests(2, 200ms));
  }
}

TEST(HttpsClientTest, TheHeadDeadlineAndTheStopEndARequestPromptly) {
  TestHttpsServer server;
  auto client = client_for(server, 300ms);
  auto slow = ScriptedAnswer::with_status(200);
  // The server answers after 3000 ms and the client waits 300 ms for the head. An end between 300
  // and 2000 ms can therefore only come from the deadline, neither early nor through the late
  // answer.
  slow.delay = 3000ms;
  server.answer(slow);
  auto started = std::chrono::steady_clock::now();
  auto answer = client->send(post(), HttpsExchange{}, {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpsFailureKind::TimedOut);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2000ms) << "the head deadline was checked late";

  auto never = ScriptedAnswer{};
  never.never_answer = true;
  server.answer(never);
  // With a head limit of 60 s and a server that stays silent, only the stop can end this request
  // within the 2 s allowed below.
  auto patient = client_for(server, 60000ms);
  std::stop_source stop;
  std::jthread stopper([&] {
    // The slow request was the first, so the second is the one to be stopped. The further 100 ms
    // let the send settle into waiting for the head. The thread is declared after the server and
    // the stop source, so it is joined before they go.
    server.wait_for_requests(2, 10s);
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  started = std::chrono::steady_clock::now();
  answer = patient->send(post(), HttpsExchange{}, stop.get_token());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpsFailureKind::Stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms) << "the stop came late";
}

TEST(HttpsClientTest, TheCertificateMustNameTheHost) {
  TestHttpsServer server({"updates.tarnwick.test"});
  auto answer = client_for(server)->send(post(), HttpsExchange{}, {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpsFailureKind::Tls) << answer.error().message;
  // The handshake failed, so no request reached the server.
  EXPECT_TRUE(server.requests().empty());

  // The same server under the name its certificate does carry: now the send succeeds, so the name
  // alone made the difference. Its request is the first one recorded.
  platform::HttpsRequest to_updates = post();
  to_updates.url = "https://updates.tarnwick.test/beta/public/channel.json";
  to_updates.method = "GET";
  answer = client_for(server)->send(to_updates, HttpsExchange{}, {});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(server.requests().at(0).method, "GET");
}

TEST(HttpsClientTest, SettingsAndRequestsItRefuses) {
  TestHttpsServer server;
  auto settings = server.client_settings();
  // Not a loopback address, so no client may be made from these settings.
  settings.loopback->address = "10.0.0.1";
  EXPECT_FALSE(platform::make_https_client(settings));
  // Fresh settings, so that the header is the only reason left to refuse.
  settings = server.client_settings();
  // The line break would end this header and start another, X-Injected, in every request of the
  // client.
  settings.default_headers = {{"App-Key", "a\r\nX-Injected: 1"}};
  EXPECT_FALSE(platform::make_https_client(settings));

  auto client = client_for(server);
  platform::HttpsRequest plain = post();
  plain.url = "http://usage.tarnwick.test/v1/events";
  auto answer = client->send(plain, HttpsExchange{}, {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpsFailureKind::BadUrl);
  plain.url = "not a url";
  answer = client->send(plain, HttpsExchange{}, {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpsFailureKind::BadUrl) << answer.error().message;
  platform::HttpsRequest injected = post();
  // Headers of a single request are held to the same rule as the default ones, here with a bare
  // line feed.
  injected.headers.push_back({"X-Note", "a\nb"});
  EXPECT_FALSE(client->send(injected, HttpsExchange{}, {}));
  // Each refusal came before anything was sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpsClientTest, AProxyFromTheEnvironmentIsNotUsedWithTheLoopbackSeam) {
  TestHttpsServer server;
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  // The client is both made and used while the variables are set, so it does not matter at which
  // of the two moments they would be read.
  auto answer = client_for(server)->send(post(), HttpsExchange{}, {});
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  // Asserted only after the variables are unset: they belong to the whole process, and leaving the
  // test early would pass them on to later ones.
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace tarnwick
