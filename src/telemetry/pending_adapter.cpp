/*
 * Carries usage sharing on three threads. Requests from the core's queue pass through the
 * forwarder and consent changes from the snapshot cell pass through the observer, and both end up
 * in one WorkerChannel. The worker takes inputs from that channel and hands them to the Owner one
 * at a time, so the Owner's state is worked on by a single thread. Shutdown runs in the direction
 * of the data: feeders first, then the worker.
 */
#include "src/telemetry/pending_adapter.hpp"

#include <system_error>

#include "src/telemetry/consent_observer.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::telemetry {
namespace {

// Ends when the queue yields nothing more or the channel refuses an input. There is no stop token
// here, so closing the queue is what releases a blocked receive.
void forward_requests(core::TelemetryQueue& requests, WorkerChannel& channel) {
  while (auto request = requests.receive()) {
    Input input{Input::Event{request->event, request->consent_generation, request->at}};
    if (!channel.send(std::move(input))) return;
  }
}

// Waits for a version other than the one the observer has seen. A change that gives no input is
// passed over and the loop waits again.
void observe_consent(ConsentObserver observer, const core::SnapshotCell& snapshots,
                     WorkerChannel& channel, std::stop_token stop) {
  while (true) {
    auto change = snapshots.wait_change(observer.seen_version(), stop);
    if (std::holds_alternative<support::WaitEnd>(change)) return;
    auto input = observer.observe(snapshots);
    if (input && !channel.send(std::move(*input))) return;
  }
}

}  // namespace

TelemetryThreads::TelemetryThreads(std::shared_ptr<core::TelemetryQueue> requests,
                                   std::shared_ptr<WorkerChannel> channel, std::jthread worker,
                                   std::jthread forwarder, std::jthread observer)
    : requests_(std::move(requests)),
      channel_(std::move(channel)),
      worker_(std::move(worker)),
      forwarder_(std::move(forwarder)),
      observer_(std::move(observer)) {}

// The order matters: both feeders are joined before the channel closes, so neither is still
// sending when the worker's input ends. The worker also needs the stop request, because it may
// still be waiting for the sweep, where closing the channel does not reach it. A default-built
// handle has null pointers and unjoinable threads, hence the checks.
TelemetryThreads::~TelemetryThreads() {
  if (requests_) requests_->close();
  if (forwarder_.joinable()) forwarder_.join();
  observer_.request_stop();
  if (observer_.joinable()) observer_.join();
  if (channel_) channel_->close();
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

std::unique_ptr<TelemetryThreads> PendingAdapter::spawn(
    PendingAdapter adapter, std::shared_ptr<const core::SnapshotCell> snapshots, Reporter reporter,
    WorkerSetup setup) {
  // Worker and observer both start from this one reading of consent, version and withdrawal count.
  core::SnapshotCell::Versioned current = snapshots->read();
  core::TelemetryConsent consent = current.value->settings.telemetry_consent;
  std::uint64_t generation = adapter.withdrawals.get();

  auto channel = std::make_shared<WorkerChannel>();
  // The Owner gets a copy, since both catch blocks below still write with it.
  DiagnosticWriter write =
      setup.write ? std::move(setup.write)
                  : DiagnosticWriter([](std::string_view line) { support::diag(line, ""); });
  auto owner = std::make_unique<Owner>(Owner::Parts{channel, std::move(setup.sender), setup.policy,
                                                    adapter.dir, std::move(reporter), generation,
                                                    write, setup.fs});
  std::jthread worker;
  try {
    worker = std::jthread(
        [owner = std::move(owner), channel, dir = adapter.dir, consent](std::stop_token stop) {
          support::set_current_thread_name("tarnwick-telemetry");
          // The queue file is never touched before the start-up sweep; messages wait meanwhile.
          if (!dir->wait_until_swept(stop)) return;
          owner->start(consent);
          while (auto input = channel->receive()) owner->handle(std::move(*input));
        });
  } catch (const std::system_error&) {
    write("tarnwick: telemetry queue thread did not start; telemetry is off");
    adapter.requests->close();
    // An empty handle: running() is false and its destructor has nothing to close or join.
    return std::make_unique<TelemetryThreads>();
  }
  // Declared outside the try, so that a forwarder already running when the observer fails to start
  // still reaches the handle and is joined.
  std::jthread forwarder;
  std::jthread observer;
  try {
    forwarder = std::jthread([requests = adapter.requests, channel] {
      support::set_current_thread_name("tarnwick-tm-feed");
      forward_requests(*requests, *channel);
    });
    observer = std::jthread(
        [observer = ConsentObserver(adapter.withdrawals, generation, consent, current.version),
         snapshots, channel](std::stop_token stop) mutable {
          support::set_current_thread_name("tarnwick-tm-cons");
          observe_consent(std::move(observer), *snapshots, *channel, stop);
        });
  } catch (const std::system_error&) {
    // Without both feeders usage sharing cannot follow consent: close both queues, so
    // that every thread already started ends, and the core's later requests are dropped.
    write("tarnwick: telemetry queue thread did not start; telemetry is off");
    adapter.requests->close();
    channel->close();
  }
  return std::make_unique<TelemetryThreads>(adapter.requests, channel, std::move(worker),
                                            std::move(forwarder), std::move(observer));
}

}  // namespace tarnwick::telemetry
