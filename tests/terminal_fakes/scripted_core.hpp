#pragma once
// A core for lane tests: the test holds the receiving end of a real core queue, and
// one thread answers, delays or drops each message as the script says. The lanes talk
// to it through an ordinary CoreHandle, so what they send and how they wait is exactly
// what the application does.
//
// What it answers: snapshots (with the script's permission states), session entries
// (from the script's list, by key), scan, act and
// probe reports (act and probe acknowledged unless the script drops them), the four
// permission calls of the automation gate (redemptions, ticket requests, ticket
// redemptions, permission refreshes) from queues of answers the test fills; a request
// whose queue of answers is empty goes unanswered; the update driver's polls, one listed
// piece of work each and "nothing to do" once the list is used up, with its reports and
// releases recorded. Every message is recorded.
//
// Usage:
//   ScriptedCore core;
//   core.script([](auto& s) { s.ticket_answers.push_back(ticket); });
//   ... run a lane with core.handle() ...
//   core.wait_until([](const auto& seen) { return seen.acts.size() == 1; }, 5s);
//
// Threading: every member may be called from any thread; the answering thread ends
// when the queue is closed (close_queue, or destruction).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/core_msg.hpp"

namespace tarnwick::testing {

class ScriptedCore {
 public:
  struct Script {
    bool answer_snapshots = true;
    bool acknowledge_reports = true;                        // act and probe reports
    core::Permissions permissions;                          // what the snapshots show
    std::deque<bool> granted_redemptions;                   // consume_granted_permission
    std::deque<core::PermissionGateResult> ticket_answers;  // request_permission_ticket
    std::deque<bool> ticket_redemptions;                    // consume_permission_ticket
    bool answer_refreshes = true;                           // refresh_permissions
    std::chrono::milliseconds delay{0};                     // before every answer
    std::vector<core::SessionEntry> entries;      // session_entry answers by key, else none
    std::deque<core::updater::Work> update_work;  // updater_poll, one per poll
  };

  struct Seen {
    // One word per message, in arrival order: "snapshot", "scan report", "act report",
    // "probe report", "redeem granted", "request ticket", "redeem ticket", "refresh",
    // "session entry", "updater poll", "updater report", "updater release", "other".
    std::vector<std::string> kinds;
    std::vector<core::msg::ReportScanOutcome> scans;
    std::vector<core::ActReport> acts;
    std::vector<core::ProbeReport> probes;
    std::vector<core::PermissionTicket> redeemed_tickets;
    std::vector<core::msg::UpdaterReport> update_reports;
    std::vector<core::msg::UpdaterRelease> update_releases;
    int count(const std::string& kind) const;
  };

  ScriptedCore();
  ~ScriptedCore();
  ScriptedCore(const ScriptedCore&) = delete;
  ScriptedCore& operator=(const ScriptedCore&) = delete;

  core::CoreHandle handle() const { return handle_; }
  // Every later send fails, as when the core has stopped.
  void close_queue();

  void script(const std::function<void(Script&)>& edit);
  Seen seen() const;
  // Whether `done` held before the time was up.
  bool wait_until(const std::function<bool(const Seen&)>& done,
                  std::chrono::milliseconds limit) const;

 private:
  void answer(core::CoreMsg message);

  std::shared_ptr<core::CoreQueue> queue_;
  core::CoreHandle handle_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Script script_;
  Seen seen_;
  std::jthread thread_;
};

// A ticket answer for `requirement` with this id.
core::PermissionGateResult ticket_for(core::PermissionRequirement requirement, std::uint64_t id);

}  // namespace tarnwick::testing
