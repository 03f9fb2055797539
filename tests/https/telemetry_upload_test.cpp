/*
 * Runs telemetry upload cycles over real TLS connections to a loopback HTTPS server and checks
 * both the outcome reported and the requests that arrived. The first three tests call run_cycle
 * directly, the third of them through a CONNECT proxy; the others start a worker and look at its
 * queue and its installation id. Scripted answers are queued before a cycle or worker starts,
 * because the server hands them out in the order requests arrive. A worker uploads in the
 * background, so the tests that expect its uploads wait for a condition before they check.
 */
#include <gtest/gtest.h>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/telemetry/start_telemetry_worker.hpp"
#include "src/telemetry/telemetry_worker_rig.hpp"
#include "support/sha256.hpp"
#include "tests/https/test_connect_proxy.hpp"
#include "tests/https/test_https_server.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using telemetry::CycleOutcome;
using testing::ScriptedAnswer;
using testing::TestHttpsServer;

// The .test domain is reserved and resolves nowhere, so requests arrive only through the loopback
// setting or the proxy's tunnel.
constexpr const char* kEndpoint = "https://usage.tarnwick.test/v1/events";
constexpr const char* kAppKey = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";

// The uploader as production builds it, pointed at the loopback server.
telemetry::TelemetrySender loopback_sender(const TestHttpsServer& server,
                                           std::chrono::milliseconds head = 2000ms) {
  auto settings = server.client_settings();
  settings.default_headers = {{"App-Key", kAppKey}};
  // Both limits get the same value, so an attempt against a server that stays silent ends after
  // `head` at the latest.
  settings.head_timeout = head;
  settings.overall_timeout = head;
  auto client = platform::make_https_client(settings);
  EXPECT_TRUE(client);
  return telemetry::TelemetrySender(kEndpoint, *client);
}

// Ids count up from zero: batch_of(3) holds event-0, event-1 and event-2, which lets a test name
// the accepted ids exactly.
telemetry::Batch batch_of(std::size_t count) {
  telemetry::Batch batch;
  for (std::size_t i = 0; i < count; ++i) {
    batch.push_back({"event-" + std::to_string(i),
                     {"install-1", "2024-02-29T00:00:00Z", telemetry::testing::kAbnormalExit}});
  }
  return batch;
}

TEST(TelemetryUploadTest, AnAcceptedCycleSendsOneSignedRequest) {
  TestHttpsServer server;
  // The body is not JSON, so this also shows that a 202 is accepted by its status alone.
  server.answer(ScriptedAnswer::with_status(202, {}, "ignored body"));
  auto outcome =
      loopback_sender(server).run_cycle(telemetry::testing::quick_policy(3), batch_of(3));
  EXPECT_EQ(outcome, CycleOutcome::accepted({"event-0", "event-1", "event-2"}));

  auto requests = server.requests();
  // Fatal on a wrong count, because the next line indexes the first request.
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/events");
  EXPECT_EQ(request.header("App-Key"), kAppKey);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  auto digest = request.header("x-amz-content-sha256");
  ASSERT_TRUE(digest);
  // The hash is computed again from the body as received, so a body changed after its digest was
  // taken would fail here.
  EXPECT_EQ(*digest, support::sha256_hex(request.body)) << "the digest covers the bytes sent";
  EXPECT_EQ(digest->size(), 64u);
  // Together with the length check this demands 64 lower-case hex digits; an upper-case digest
  // would be refused.
  EXPECT_EQ(digest->find_first_not_of("0123456789abcdef"), std::string_view::npos);
  // A prefix comparison, so the order of the JSON keys and the absence of spaces are part of what
  // is checked.
  EXPECT_TRUE(request.body.starts_with(R"({"schemaVersion":1,"events":[{"eventId":"event-0",)"));
}

TEST(TelemetryUploadTest, StatusesOverTheWire) {
  // One row per conversation: the answers in the order they are given, and the number of requests
  // they must lead to, retries included. A 301 followed by a 200 therefore expects 2, while a 400
  // expects 1 because a refusal is final.
  struct Case {
    const char* why;
    std::vector<ScriptedAnswer> answers;
    CycleOutcome::Kind outcome;
    std::size_t requests;
  };
  // The server records the request and then holds the connection without a word, so only the
  // client's own timeout can end the attempt.
  ScriptedAnswer never;
  never.never_answer = true;
  const std::vector<Case> cases = {
      {"400", {ScriptedAnswer::with_status(400)}, CycleOutcome::Kind::Rejected, 1},
      {"401", {ScriptedAnswer::with_status(401)}, CycleOutcome::Kind::Rejected, 1},
      {"404", {ScriptedAnswer::with_status(404)}, CycleOutcome::Kind::Rejected, 1},
      {"413", {ScriptedAnswer::with_status(413)}, CycleOutcome::Kind::Rejected, 1},
      {"422", {ScriptedAnswer::with_status(422)}, CycleOutcome::Kind::Rejected, 1},
      {"a 301 is retried, not followed",
       {ScriptedAnswer::with_status(301, {{"Location", "https://usage.tarnwick.test/moved"}}),
        ScriptedAnswer::with_status(200)},
       CycleOutcome::Kind::Accepted,
       2},
      {"a 302 too",
       {ScriptedAnswer::with_status(302, {{"Location", "/moved"}}),
        ScriptedAnswer::with_status(200)},
       CycleOutcome::Kind::Accepted,
       2},
      {"Retry-After 0 retries at once",
       {ScriptedAnswer::with_status(429, {{"Retry-After", "0"}}), ScriptedAnswer::with_status(200)},
       CycleOutcome::Kind::Accepted,
       2},
      {"three 500s fail",
       {ScriptedAnswer::with_status(500), ScriptedAnswer::with_status(500),
        ScriptedAnswer::with_status(500)},
       CycleOutcome::Kind::Failed,
       3},
      {"no answer in time is retried",
       {never, ScriptedAnswer::with_status(200)},
       CycleOutcome::Kind::Accepted,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new server for each row, so that neither leftover answers nor recorded requests carry over
    // to the next.
    TestHttpsServer server;
    for (const auto& answer : c.answers) server.answer(answer);
    // One second keeps the silent row short: its first attempt times out after 1000 ms and the
    // second gets the 200. The policy is made with 3, and the row with three 500s uses up exactly
    // three requests.
    auto outcome =
        loopback_sender(server, 1000ms).run_cycle(telemetry::testing::quick_policy(3), batch_of(1));
    EXPECT_EQ(outcome.kind, c.outcome);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), c.requests);
    for (const auto& request : requests) {
      // A client that followed the redirect would show /moved here on its second request.
      EXPECT_EQ(request.target, "/v1/events");
      EXPECT_EQ(request.body, requests[0].body) << "every attempt sends the same body";
    }
  }
}

// Behind a proxy from the environment only the usage service's own answer counts: the
// proxy's answer to CONNECT is no verdict on the events, and a cycle that never reached
// the service fails, so the worker keeps them.
TEST(TelemetryUploadTest, BehindAProxyOnlyTheServicesAnswerCounts) {
  struct Case {
    const char* why;
    int proxy_status;
    bool tunnel;
    // Also decides the expected number of POSTs: one when there is a status, none otherwise.
    std::optional<int> service_status;  // none: the service is never reached
    CycleOutcome::Kind outcome;
  };
  const Case cases[] = {
      {"tunnelled, the service accepts", 200, true, 202, CycleOutcome::Kind::Accepted},
      {"tunnelled, the service refuses", 200, true, 400, CycleOutcome::Kind::Rejected},
      {"200 and then no tunnel", 200, false, std::nullopt, CycleOutcome::Kind::Failed},
      {"the proxy wants credentials", 407, false, std::nullopt, CycleOutcome::Kind::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestHttpsServer server;
    if (c.service_status) server.answer(ScriptedAnswer::with_status(*c.service_status));
    testing::TestConnectProxy proxy(
        {c.proxy_status, c.tunnel ? std::optional(server.port()) : std::nullopt});
    // Declared before the client and destroyed after it, so the variables are in place both while
    // the client is made and while the cycle runs.
    testing::ProxyEnvironment environment(proxy.url());
    // Filled in by hand because client_settings() turns proxies off and connects straight to the
    // server. The CA file is still needed: TLS runs through the tunnel to the test server, not to
    // the proxy.
    platform::HttpsClientSettings settings;
    settings.default_headers = {{"App-Key", kAppKey}};
    settings.ca_file = server.ca_file();
    settings.head_timeout = 2000ms;
    auto client = platform::make_https_client(settings);
    ASSERT_TRUE(client);
    auto outcome = telemetry::TelemetrySender(kEndpoint, *client)
                       .run_cycle(telemetry::testing::quick_policy(3), batch_of(2));
    EXPECT_EQ(outcome.kind, c.outcome);
    const std::size_t posts = c.service_status ? 1 : 0;
    EXPECT_EQ(server.requests().size(), posts);
    // Only the first target is compared, since a failed cycle may have tried the proxy more than
    // once.
    ASSERT_FALSE(proxy.targets().empty());
    // The proxy is given the host name, not an address, with the default https port 443 filled in.
    EXPECT_EQ(proxy.targets()[0], "usage.tarnwick.test:443");
  }
}

TEST(TelemetryUploadTest, TheWorkerUploadsItsQueueToTheServer) {
  TestHttpsServer server;
  telemetry::testing::WorkerRig rig(core::TelemetryConsent::Granted);
  rig.start(loopback_sender(server));
  // How the 30 events are split into requests depends on timing, so the check below adds up the
  // events of all bodies instead of counting requests.
  for (int i = 0; i < 30; ++i) rig.emit();
  ASSERT_TRUE(telemetry::testing::eventually([&] {
    auto requests = server.requests();
    std::size_t sent = 0;
    for (const auto& request : requests) {
      auto body = support::parse_json(request.body);
      if (body) sent += (*body)["events"].size();
    }
    // Both conditions are needed: the server records a request before it answers, so all 30 can
    // have arrived while the queue still holds some of them.
    return sent == 30 && rig.item_count() == 0;
  }));
  std::string install_id = rig.install_id();
  rig.stop();
  for (const auto& request : server.requests()) {
    EXPECT_NE(request.body.find(R"("installId":")" + install_id + '"'), std::string::npos);
  }
}

TEST(TelemetryUploadTest, SixtyQueuedEventsReachTheServerAsTwentyFiveTwentyFiveAndTen) {
  TestHttpsServer server;
  telemetry::testing::WorkerRig rig(core::TelemetryConsent::Granted);
  // Written before the start, so the worker finds all 60 events waiting and the batch sizes do not
  // depend on when events are emitted.
  rig.data.write("telemetry-queue.json", telemetry::testing::queue_file("install-60", 60));
  rig.start(loopback_sender(server));
  ASSERT_TRUE(server.wait_for_requests(3, 10s));
  // The third request is recorded before its answer goes out; stopping right after it could leave
  // its events in the queue.
  ASSERT_TRUE(telemetry::testing::eventually([&] { return rig.item_count() == 0; }));
  rig.stop();
  std::vector<std::size_t> sizes;
  for (const auto& request : server.requests()) {
    sizes.push_back(telemetry::testing::sent_ids(request.body).size());
  }
  // Compared in order of arrival: 60 events give two batches of 25 and a last one with the
  // remaining 10.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{25, 25, 10}));
}

TEST(TelemetryUploadTest, AfterAFailedDeletionANewGrantSendsNoneOfTheOldEvents) {
  TestHttpsServer server;
  ScriptedAnswer held;
  held.never_answer = true;
  server.answer(held);  // the first upload is still out when consent is withdrawn
  telemetry::testing::WorkerRig rig(core::TelemetryConsent::Granted);
  rig.data.write("telemetry-queue.json", telemetry::testing::queue_file("old-install", 3));
  telemetry::testing::UndeletableQueue fs;
  // The ten-second limit keeps the first upload waiting while consent changes; with a short one it
  // could time out and be retried, which would upset the count of two requests.
  rig.start(loopback_sender(server, 10000ms), telemetry::testing::quick_policy(), true, &fs);
  ASSERT_TRUE(server.wait_for_requests(1, 10s));

  rig.set_consent(core::TelemetryConsent::Declined);
  ASSERT_TRUE(telemetry::testing::eventually([&] { return !rig.lines().empty(); }));
  EXPECT_EQ(rig.install_id(), "old-install") << "the file could not be deleted";
  rig.set_consent(core::TelemetryConsent::Granted);
  // A changed, non-empty id is the sign that the new grant has taken effect. Emitting earlier
  // could put the event under the old state.
  ASSERT_TRUE(telemetry::testing::eventually(
      [&] { return !rig.install_id().empty() && rig.install_id() != "old-install"; }));
  EXPECT_EQ(rig.item_count(), 0u);
  rig.emit();
  ASSERT_TRUE(server.wait_for_requests(2, 10s));
  ASSERT_TRUE(telemetry::testing::eventually([&] { return rig.item_count() == 0; }));
  rig.stop();
  auto requests = server.requests();
  // The held request and the new one; a third would mean that old events were sent again.
  ASSERT_EQ(requests.size(), 2u);
  // "old-" is the start of the old installation id, so finding it would show that the id survived
  // the new grant.
  EXPECT_EQ(requests[1].body.find("old-"), std::string::npos);
  EXPECT_EQ(telemetry::testing::sent_ids(requests[1].body).size(), 1u);
}

TEST(TelemetryUploadTest, WithoutAConfiguredServiceNothingIsQueuedOrSent) {
  TestHttpsServer server;
  ASSERT_FALSE(telemetry::TelemetrySender::production()) << "this build has no usage service";
  persistence::testing::TestDataDir data;
  platform::window_shell::FakeAppHandle app;
  // Consent is granted here, so a refusal cannot be what keeps the queue empty.
  auto cell = std::make_shared<core::SnapshotCell>([] {
    core::AppSnapshot snapshot;
    snapshot.settings.telemetry_consent = core::TelemetryConsent::Granted;
    return snapshot;
  }());
  auto [sink, requests] = core::telemetry_channel();
  // The deleter does nothing because `data` owns the directory; the pointer must not outlive it.
  auto dir = std::shared_ptr<persistence::DomainDir>(&data.dir(), [](persistence::DomainDir*) {});
  auto threads = telemetry::start_telemetry_worker(
      app, telemetry::PendingAdapter{dir, requests, sink.withdrawals}, cell);
  ASSERT_TRUE(threads->running());
  data.dir().mark_swept();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sink.queue->send(
        core::TelemetryRequest{"2024-03-01T01:30:00+02:00", 0, telemetry::testing::kAbnormalExit}));
  }
  threads.reset();  // the events sent before are handled first
  EXPECT_TRUE(sink.queue->is_closed()) << "stopping closes the core's telemetry queue";
  // Checked after the stop, when the three events have been handled; any earlier, a missing file
  // would prove nothing.
  EXPECT_FALSE(data.exists("telemetry-queue.json")) << "no queue and no installation id";
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tarnwick
