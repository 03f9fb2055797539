// The re-validation's requests arriving on the core queue through the handle, in order.

#include "src/transports/core_scan_requester.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tarnwick::transports {
namespace {

using core::Transport;

// A core queue served by a thread that records each scan request (none: the remote
// scan) and answers it, unless told to drop the priority scans unanswered.
struct ScanRecordingCore {
  explicit ScanRecordingCore(bool answer_priority_scans = true)
      : answer_priority(answer_priority_scans) {}

  // Declared, like the queue and the list, before the thread: members are initialised in
  // declaration order, and the thread may use them as soon as it is constructed.
  bool answer_priority;
  std::shared_ptr<core::CoreQueue> queue =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  std::vector<std::optional<Transport>> requests;
  std::jthread thread{[this] {
    while (auto message = queue->receive()) {
      if (auto* remote = std::get_if<core::msg::RequestRemoteScan>(&*message)) {
        requests.push_back(std::nullopt);
        remote->reply.send(core::RemoteScanStart{});
      } else if (auto* priority = std::get_if<core::msg::RequestPriorityScan>(&*message)) {
        requests.push_back(priority->transport);
        // Without a send, the message and its reply are destroyed at the end of this turn of the
        // loop, and the blocked caller sees a dropped reply.
        if (answer_priority) priority->reply.send(core::ScanTrigger::Skipped);
      }
    }
  }};

  // Closes before joining, since the thread leaves its loop only when receive gives nothing more.
  // After the join no other thread writes the list, so it is read without a lock. The destructor
  // calls this again after an explicit stop; the joinable check then prevents a second join.
  std::vector<std::optional<Transport>> stop() {
    queue->close();
    if (thread.joinable()) thread.join();
    return requests;
  }
  ~ScanRecordingCore() { stop(); }
};

TEST(CoreScanRequester, TheRescanSendsOneRemoteScanThenEachLocalTransportInTurn) {
  ScanRecordingCore core;
  {
    CoreScanRequester requester{core::CoreHandle(core.queue)};
    router::run_priority_rescan(requester);
  }
  const std::vector<std::optional<Transport>> expected = {
      std::nullopt,       Transport::Tmux, Transport::Iterm2,     Transport::AppleTerminal,
      Transport::Ghostty, Transport::Cmux, Transport::DetectOnly,
  };
  EXPECT_EQ(core.stop(), expected);
}

TEST(CoreScanRequester, AnUnansweredRequestIsAFailureAndStopsTheRescan) {
  ScanRecordingCore core(/*answer_priority_scans=*/false);
  {
    CoreScanRequester requester{core::CoreHandle(core.queue)};
    EXPECT_TRUE(requester.request_remote_scan());
    EXPECT_FALSE(requester.request_priority_scan(Transport::Ghostty));
    // The two direct calls above record the first two entries. This rescan adds the remote scan
    // and Tmux, whose missing answer stops it before Iterm2, so four requests arrive in all.
    router::run_priority_rescan(requester);
  }
  const std::vector<std::optional<Transport>> expected = {std::nullopt, Transport::Ghostty,
                                                          std::nullopt, Transport::Tmux};
  EXPECT_EQ(core.stop(), expected);
}

TEST(CoreScanRequester, AStoppedCoreIsAFailure) {
  auto queue = std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  // Closed before any request is made, so the request cannot be sent at all; the test above covers
  // the other failure, a request taken but left unanswered.
  queue->close();
  CoreScanRequester requester{core::CoreHandle(queue)};
  EXPECT_FALSE(requester.request_remote_scan());
  EXPECT_FALSE(requester.request_priority_scan(Transport::Tmux));
}

}  // namespace
}  // namespace tarnwick::transports
