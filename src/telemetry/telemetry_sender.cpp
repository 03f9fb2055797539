/*
 * Runs an upload cycle as a loop of send, classify and wait. The body is signed before the loop,
 * so a retry repeats the same bytes and event ids. A final verdict returns the batch's ids;
 * otherwise the cycle continues only while attempts and budget remain. A stop request ends it as
 * failed.
 */
#include "src/telemetry/telemetry_sender.hpp"

#include <condition_variable>
#include <limits>
#include <mutex>

#include "src/telemetry/attempt_verdict.hpp"

namespace tarnwick::telemetry {
namespace {

using Nanoseconds = std::chrono::nanoseconds;

// Compares by subtraction because signed overflow is undefined. A huge delay then stays huge
// instead of wrapping to a negative one that would pass the budget check.
Nanoseconds saturating_add(Nanoseconds a, Nanoseconds b) {
  constexpr auto kLongest = std::numeric_limits<Nanoseconds::rep>::max();
  if (b.count() > 0 && a.count() > kLongest - b.count()) return Nanoseconds(kLongest);
  return a + b;
}

Nanoseconds seconds_saturating(std::uint64_t seconds) {
  constexpr auto kLongest = std::numeric_limits<Nanoseconds::rep>::max();
  // The limit is 9223372036 seconds; one more would overflow when converted to nanoseconds.
  if (seconds > std::uint64_t(kLongest / 1'000'000'000)) return Nanoseconds(kLongest);
  return std::chrono::seconds(seconds);
}

bool wait_unless_stopped(Nanoseconds delay, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  // The predicate stays false, so a spurious wake cannot shorten the delay; only the timeout or a
  // stop ends the wait.
  never_notified.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

CycleTime CycleTime::real() {
  return CycleTime{[] { return std::chrono::steady_clock::now(); }, wait_unless_stopped};
}

TelemetrySender::TelemetrySender(std::string endpoint,
                                 std::shared_ptr<const platform::HttpsClient> client,
                                 CycleTime time)
    : endpoint_(std::move(endpoint)), client_(std::move(client)), time_(std::move(time)) {}

CycleOutcome TelemetrySender::run_cycle(const RetryPolicy& policy, const Batch& batch,
                                        std::stop_token stop) const {
  SignedBody body = SignedBody::of(batch);
  auto ids = [&] {
    std::vector<std::string> event_ids;
    event_ids.reserve(batch.size());
    for (const BatchEntry& entry : batch) event_ids.push_back(entry.event_id);
    return event_ids;
  };
  auto started = time_.now();
  for (std::uint32_t attempt = 1; attempt <= policy.max_attempts(); ++attempt) {
    platform::HttpsRequest request{
        "POST",
        endpoint_,
        {{"Content-Type", "application/json"}, {"x-amz-content-sha256", body.digest}},
        body.body};
    // The answer's body is never read.
    auto answer = client_->send(request, platform::HttpsExchange{}, stop);
    // Comes before the verdict, so even an accepted answer counts as failed once a stop was
    // requested.
    if (stop.stop_requested()) return CycleOutcome::failed();
    AttemptVerdict verdict = classify_attempt(answer);
    switch (verdict.kind) {
      case AttemptVerdict::Kind::Accepted:
        return CycleOutcome::accepted(ids());
      case AttemptVerdict::Kind::Rejected:
        return CycleOutcome::rejected(ids());
      case AttemptVerdict::Kind::RetryAfter:
      case AttemptVerdict::Kind::Backoff:
        break;
    }
    Nanoseconds delay = verdict.kind == AttemptVerdict::Kind::RetryAfter
                            ? seconds_saturating(verdict.seconds)
                            : policy.backoff_delay(attempt, jitter_unit());
    if (attempt == policy.max_attempts()) return CycleOutcome::failed();
    // With a 2 s budget and a 50 ms allowance, 1.90 s elapsed plus a 40 ms delay makes 1.99 s and
    // goes on; 1.92 s elapsed makes 2.01 s and fails without waiting.
    Nanoseconds elapsed = std::chrono::duration_cast<Nanoseconds>(time_.now() - started);
    // Equality passes: a plan that ends exactly at the budget is within it.
    if (saturating_add(saturating_add(elapsed, delay), policy.request_allowance()) >
        policy.budget()) {
      return CycleOutcome::failed();
    }
    if (!time_.wait(delay, stop)) return CycleOutcome::failed();
  }
  // Reached only when the policy allows no attempts, since the last attempt returns inside the
  // loop.
  return CycleOutcome::failed();
}

}  // namespace tarnwick::telemetry
