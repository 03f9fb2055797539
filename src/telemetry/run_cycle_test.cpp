/*
 * Runs whole upload cycles of TelemetrySender against a scripted HTTPS client and checks the
 * outcome, the requests sent and the waits between them. Most of it uses a fake clock shared by
 * client and sender: a scripted attempt or a wait moves it forward, so budgets of many seconds are
 * tested without real delay. Production policy values apply throughout: three attempts, a 20 s
 * budget and 5 s reserved for a further request. The last test uses the real clock, because it is
 * about interrupting a real wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "src/telemetry/scripted_https_client.hpp"
#include "src/telemetry/telemetry_sender.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"
#include "support/sha256.hpp"

namespace tarnwick::telemetry {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing::ScriptedHttpsClient;
using testing::ScriptedStep;
using Kind = CycleOutcome::Kind;

// A clock that moves only when an attempt takes time or the cycle waits.
struct FakeCycleClock {
  std::mutex mutex;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::vector<nanoseconds> waits;

  // Time spent inside an attempt. It is not recorded in `waits`, which holds just the delays the
  // cycle itself asked for.
  void advance(nanoseconds by) {
    std::lock_guard lock(mutex);
    now += by;
  }
  // Both functions hold a pointer to this clock, so it must outlive the sender that uses them.
  CycleTime time() {
    return CycleTime{[this] {
                       std::lock_guard lock(mutex);
                       return now;
                     },
                     [this](nanoseconds delay, std::stop_token) {
                       std::lock_guard lock(mutex);
                       waits.push_back(delay);
                       now += delay;
                       // True lets the cycle go on to its next attempt; the stop token is ignored,
                       // as no test with this clock requests a stop.
                       return true;
                     }};
  }
};

// The ids run in descending order while the dates ascend, so a cycle that sorted by id would show
// up in the outcome and in the body.
Batch two_events() {
  core::telemetry::TelemetryEventKind abnormal{
      core::telemetry::TelemetryEventKind::AbnormalExitDetected{}};
  core::telemetry::TelemetryEventKind started{
      core::telemetry::TelemetryEventKind::CaptureStarted{}};
  return {BatchEntry{"id-b", {"install-1", "2024-02-29T00:00:00Z", abnormal}},
          BatchEntry{"id-a", {"install-1", "2024-03-01T00:00:00Z", started}}};
}

// `takes` is how long the attempt lasts on the fake clock, which counts against the cycle's
// budget.
ScriptedStep status(long code, std::vector<platform::HttpsHeader> headers = {},
                    nanoseconds takes = 0ns) {
  ScriptedStep step = testing::answers(code);
  step.headers = std::move(headers);
  step.takes = takes;
  return step;
}
ScriptedStep retry_after(std::string value, nanoseconds takes = 0ns) {
  return status(429, {{"Retry-After", std::move(value)}}, takes);
}

// A wait that must be the back-off of `attempt` with production values: between d/2 and d.
struct WaitRange {
  nanoseconds low;
  nanoseconds high;
};

// Each case scripts the answers in order and lists the waits expected between them. An empty list
// means that the cycle ended without waiting.
TEST(RunCycleTest, AttemptsWaitsAndOutcomes) {
  struct Case {
    const char* why;
    std::vector<ScriptedStep> steps;
    Kind outcome;
    std::size_t requests;
    std::vector<WaitRange> waits;
  };
  // The jitter is random here, so a back-off can only be held to a range. After attempt 1, d is 1
  // s and the wait lies between 500 ms and 1 s; after attempt 2, d is 2 s and both ends double.
  const WaitRange first_backoff{500ms, 1s};
  const WaitRange second_backoff{1s, 2s};
  // A further attempt must fit as time elapsed + wait + 5 s <= 20 s: 0.2 + 14 + 5 = 19.2 passes
  // and 0.2 + 15 + 5 = 20.2 does not. Plain back-offs stay far from that limit, since at most 1 +
  // 2 s of waiting plus the 5 s make 8 s.
  const std::vector<Case> cases = {
      {"a 2xx accepts at once, body ignored", {status(204)}, Kind::Accepted, 1, {}},
      {"400 is a rejection after one request", {status(400)}, Kind::Rejected, 1, {}},
      {"401 too", {status(401)}, Kind::Rejected, 1, {}},
      {"404 too", {status(404)}, Kind::Rejected, 1, {}},
      {"413 too", {status(413)}, Kind::Rejected, 1, {}},
      {"422 too", {status(422)}, Kind::Rejected, 1, {}},
      {"Retry-After 0 retries at once",
       {retry_after("0"), status(200)},
       Kind::Accepted,
       2,
       {{0s, 0s}}},
      {"a plus sign and blanks around it are allowed",
       {retry_after(" +7 "), status(200)},
       Kind::Accepted,
       2,
       {{7s, 7s}}},
      {"a date is not usable: back-off",
       {retry_after("Wed, 21 Oct 2015 07:28:00 GMT"), status(200)},
       Kind::Accepted,
       2,
       {first_backoff}},
      {"a negative number is not usable",
       {retry_after("-1"), status(200)},
       Kind::Accepted,
       2,
       {first_backoff}},
      {"a fraction is not usable",
       {retry_after("1.5"), status(200)},
       Kind::Accepted,
       2,
       {first_backoff}},
      {"a unit is not usable",
       {retry_after("7s"), status(200)},
       Kind::Accepted,
       2,
       {first_backoff}},
      {"429 without Retry-After backs off",
       {status(429), status(200)},
       Kind::Accepted,
       2,
       {first_backoff}},
      {"0.2 + 14 + 5 is within the budget of 20",
       {retry_after("14", 200ms), status(200)},
       Kind::Accepted,
       2,
       {{14s, 14s}}},
      {"0.2 + 15 + 5 is over it: fail at once, no wait",
       {retry_after("15", 200ms)},
       Kind::Failed,
       1,
       {}},
      {"the budget check passes on equality",
       {retry_after("15"), status(200)},
       Kind::Accepted,
       2,
       {{15s, 15s}}},
      {"a 429 on the last attempt fails without waiting",
       {status(500), status(500), retry_after("0")},
       Kind::Failed,
       3,
       {first_backoff, second_backoff}},
      {"so does a 503",
       {status(500), status(500), status(503)},
       Kind::Failed,
       3,
       {first_backoff, second_backoff}},
      {"three 500s: two back-offs, then failure",
       {status(500), status(500), status(500)},
       Kind::Failed,
       3,
       {first_backoff, second_backoff}},
      {"a 301 is not followed: it is retried",
       {status(301), status(200)},
       Kind::Accepted,
       2,
       {first_backoff}},
      {"a 302 neither", {status(302), status(200)}, Kind::Accepted, 2, {first_backoff}},
      {"1xx is retried", {status(100), status(200)}, Kind::Accepted, 2, {first_backoff}},
      {"no answer is retried",
       {testing::no_answer(), status(200)},
       Kind::Accepted,
       2,
       {first_backoff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakeCycleClock clock;
    auto client = std::make_shared<ScriptedHttpsClient>();
    // Ties the client to the clock the sender reads. Without it the 200 ms attempts would take no
    // time, and the case that must exceed the budget would land on exactly 20 s and pass.
    client->advance = [&clock](nanoseconds by) { clock.advance(by); };
    for (const ScriptedStep& step : c.steps) client->add(step);
    TelemetrySender sender("https://usage.tarnwick.test/v1/events", client, clock.time());

    CycleOutcome outcome = sender.run_cycle(RetryPolicy::production(), two_events());

    EXPECT_EQ(outcome.kind, c.outcome);
    // A failed cycle names no events. Accepted and rejected ones both name the whole batch, in
    // batch order.
    if (c.outcome == Kind::Failed) {
      EXPECT_TRUE(outcome.event_ids.empty());
    } else {
      EXPECT_EQ(outcome.event_ids, (std::vector<std::string>{"id-b", "id-a"}));
    }
    EXPECT_EQ(client->requests().size(), c.requests);
    // Must be an assertion that ends the test, because the loop below indexes the recorded waits
    // by the expected count.
    ASSERT_EQ(clock.waits.size(), c.waits.size());
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      // Waits set by Retry-After have equal ends, so for them the two checks amount to equality.
      EXPECT_GE(clock.waits[i], c.waits[i].low) << "wait " << i;
      EXPECT_LE(clock.waits[i], c.waits[i].high) << "wait " << i;
    }
  }
}

// The 500 forces a second attempt, so two requests can be held against the same expected text.
TEST(RunCycleTest, EveryAttemptSendsTheSameSignedBodyAndOnlyItsOwnHeaders) {
  FakeCycleClock clock;
  auto client = std::make_shared<ScriptedHttpsClient>();
  client->add(status(500));
  client->add(status(200));
  TelemetrySender sender("https://usage.tarnwick.test/v1/events", client, clock.time());
  ASSERT_EQ(sender.run_cycle(RetryPolicy::production(), two_events()).kind, Kind::Accepted);

  auto requests = client->requests();
  ASSERT_EQ(requests.size(), 2u);
  // Written out by hand, so that a change in field order, spacing or names fails here. The event
  // built with default fields still sends them, as "unknown", "other" and "zero".
  const std::string expected_body =
      R"({"schemaVersion":1,"events":[)"
      R"({"eventId":"id-b","payload":{"installId":"install-1","occurredAt":"2024-02-29T00:00:00Z","event":{"kind":"abnormalExitDetected"}}},)"
      R"({"eventId":"id-a","payload":{"installId":"install-1","occurredAt":"2024-03-01T00:00:00Z","event":{"kind":"captureStarted","agent":"unknown","transport":"other","sessionCount":"zero"}}}]})";
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://usage.tarnwick.test/v1/events");
    EXPECT_EQ(request.body, expected_body);
    // The digest is computed from the expected text, not from the body received, and comparing
    // whole lists also fails on an extra or reordered header.
    EXPECT_EQ(request.headers, (std::vector<platform::HttpsHeader>{
                                   {"Content-Type", "application/json"},
                                   {"x-amz-content-sha256", support::sha256_hex(expected_body)}}));
  }
  // SHA-256 gives 32 bytes, written as two hex digits each.
  EXPECT_EQ(SignedBody::of(two_events()).digest.size(), 64u);
}

TEST(RunCycleTest, AStopEndsAWaitAndTheCycleFails) {
  auto client = std::make_shared<ScriptedHttpsClient>();
  // 0 + 10 + 5 s is within the budget, so the cycle really enters the wait instead of failing at
  // once.
  client->add(retry_after("10"));
  std::stop_source stop;
  CycleTime time = CycleTime::real();
  // Copied before `time.wait` is replaced, or the wrapper would end up calling itself.
  auto real_wait = time.wait;
  time.wait = [&](nanoseconds delay, std::stop_token token) {
    // Requesting the stop from inside the wait needs no second thread and no timing: the cycle is
    // certain to have reached its wait.
    stop.request_stop();
    return real_wait(delay, token);
  };
  TelemetrySender sender("https://usage.tarnwick.test/v1/events", client, time);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(sender.run_cycle(RetryPolicy::production(), two_events(), stop.get_token()).kind,
            Kind::Failed);
  // A wait that ignored the stop would last the full 10 s, so 5 s separates the two clearly and
  // leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // The stop also prevents the second attempt.
  EXPECT_EQ(client->requests().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::telemetry
