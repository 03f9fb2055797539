// Routing of the core's requests to the transport lanes, and the pre-HUD re-validation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/transports/router/priority_rescan.hpp"
#include "src/transports/router/scanned_transports.hpp"
#include "src/transports/router/split_requests.hpp"

namespace tarnwick::transports::router {
namespace {

using core::Transport;
using ::testing::ElementsAre;

// The whole line as it reaches stderr, with the prefix and newline that support::diag puts around
// the text.
constexpr const char* kUnavailable =
    "tarnwick: transport queue unavailable; request will settle on its deadline\n";

// Routing looks only at the target's transport, so the work is the same for every act and the
// token tells them apart.
core::ActRequest act(Transport transport, std::uint64_t token) {
  core::ActRequest request;
  request.target.transport = transport;
  request.token = token;
  request.work = core::EnterWork{};
  return request;
}

// Everything a lane receives until its queue ends.
template <typename T>
std::vector<T> drain(LaneReceiver<T>& lane) {
  // Returns only once the lane's queue is closed and empty, so a test must close the core queue
  // before draining or it would wait forever.
  std::vector<T> received;
  while (auto request = lane.receive()) received.push_back(std::move(*request));
  return received;
}

std::vector<std::uint64_t> tokens(const std::vector<core::ActRequest>& requests) {
  std::vector<std::uint64_t> tokens;
  for (const auto& request : requests) tokens.push_back(request.token);
  return tokens;
}

TEST(SplitRequests, FullLaneDropsOnlyItsOwnRequestsAndOrderIsKept) {
  // Twelve requests go through a queue of 2, so the sends depend on the router taking requests
  // while no lane is being read.
  auto core_queue = std::make_shared<support::BoundedQueue<core::ActRequest>>(2);
  auto lanes = split_requests<core::ActRequest>(core_queue, act_transport);
  ::testing::internal::CaptureStderr();
  // Nine acts for a tmux lane that takes none, then one for iTerm2 and one for muxy.
  for (std::uint64_t token = 1; token <= 9; ++token) core_queue->send(act(Transport::Tmux, token));
  core_queue->send(act(Transport::Iterm2, 10));
  core_queue->send(act(Transport::Muxy, 11));
  // Follows the muxy request to show that a request without an adapter does not stop the routing.
  core_queue->send(act(Transport::Cmux, 12));
  core_queue->close();

  // The tmux queue holds 8, so token 9 is dropped. Draining cannot make room for it in time: 12
  // fits into the core queue of 2 only after the router has taken 10, and by then it has finished
  // with 9.
  EXPECT_THAT(tokens(drain(lanes.tmux)), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_THAT(tokens(drain(lanes.iterm2)), ElementsAre(10));
  EXPECT_THAT(tokens(drain(lanes.cmux)), ElementsAre(12));
  // Every lane of the kind sees its queue end.
  EXPECT_TRUE(drain(lanes.ghostty).empty());
  EXPECT_TRUE(drain(lanes.ssh_tmux).empty());
  // The router closes the lane queues after its loop, so once a drain has returned both lines are
  // written. Token 9 gives the first and the muxy request the second.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string(kUnavailable) + "tarnwick: request has no transport adapter\n");
}

// A dropped receiver closes its queue, so even the first request for that transport is refused,
// without 8 being queued before it.
TEST(SplitRequests, QueuesWithoutALaneDropEveryRequest) {
  auto core_queue = std::make_shared<support::BoundedQueue<core::ProbeRequest>>(2);
  auto lanes = split_requests<core::ProbeRequest>(core_queue, probe_transport);
  // The shell drops the ends that no lane serves.
  { auto gone = std::move(lanes.apple_terminal); }
  { auto gone = std::move(lanes.detect_only); }
  ::testing::internal::CaptureStderr();
  for (Transport transport : {Transport::AppleTerminal, Transport::DetectOnly, Transport::Tmux}) {
    core::ProbeRequest request;
    request.target.transport = transport;
    core_queue->send(request);
  }
  core_queue->close();
  // Draining tmux also waits for the router to leave its loop, so stderr is complete when it is
  // read below.
  EXPECT_EQ(drain(lanes.tmux).size(), 1u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kUnavailable) + kUnavailable);
}

// A scan request carries its transport itself, not in a target. The whole request is compared, not
// only where it arrived.
TEST(SplitRequests, ScanRequestsGoByTheirOwnTransport) {
  auto core_queue = std::make_shared<support::BoundedQueue<core::ScanRequest>>(7);
  auto lanes = split_requests<core::ScanRequest>(core_queue, scan_transport);
  core::ScanRequest scan;
  scan.transport = Transport::Ghostty;
  scan.epoch = 3;
  core_queue->send(scan);
  core_queue->close();
  EXPECT_THAT(drain(lanes.ghostty), ElementsAre(scan));
  EXPECT_TRUE(drain(lanes.tmux).empty());
}

// Detect-only is absent here although rescanned_transports() asks for it; the other five entries
// are the same in both lists.
TEST(ScannedTransports, AreTheFiveLocallyScannedOnes) {
  EXPECT_THAT(scanned_transports(),
              ElementsAre(Transport::Tmux, Transport::Iterm2, Transport::AppleTerminal,
                          Transport::Ghostty, Transport::Cmux));
}

// Notes each request before answering, so refused ones are listed too. One flag answers every
// call, which lets it play a running core or a stopped one.
class FakeRequester : public ScanRequester {
 public:
  explicit FakeRequester(bool reachable) : reachable_(reachable) {}
  bool request_remote_scan() override {
    asked.push_back("remote");
    return reachable_;
  }
  bool request_priority_scan(Transport transport) override {
    asked.emplace_back(core::json_name(transport));
    return reachable_;
  }
  std::vector<std::string> asked;

 private:
  bool reachable_;
};

// Calls the blocking function directly, so no detached thread is involved and `asked` can be read
// as soon as it returns.
TEST(PriorityRescan, AsksRemoteHostsThenEachLocalTransportInOrder) {
  FakeRequester core(true);
  ::testing::internal::CaptureStderr();
  run_priority_rescan(core);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(core.asked, ElementsAre("remote", "tmux", "iterm2", "appleTerminal", "ghostty",
                                      "cmux", "detectOnly"));
}

TEST(PriorityRescan, StoppedCoreEndsTheRescanAfterOneLine) {
  FakeRequester core(false);
  ::testing::internal::CaptureStderr();
  run_priority_rescan(core);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: the remote tmux scan could not be requested\n"
            "tarnwick: the pre-HUD re-validation scan could not be requested\n");
  // The refused remote request does not end the run, but the refused tmux one does, so iTerm2 and
  // the later transports are not asked.
  EXPECT_THAT(core.asked, ElementsAre("remote", "tmux"));
}

}  // namespace
}  // namespace tarnwick::transports::router
