/*
 * Takes messages from a core queue one at a time on a single thread, records each and replies as
 * the test's script says. The script and the record share one mutex, so a test may change the one
 * and read the other while a lane runs. Each recorded message wakes the tests waiting for a
 * condition. Prepared answers are used up from the front. Closing the queue ends the thread, and
 * destruction does that before joining it.
 */
#include "tests/terminal_fakes/scripted_core.hpp"

#include <algorithm>

namespace tarnwick::testing {

int ScriptedCore::Seen::count(const std::string& kind) const {
  return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind));
}

ScriptedCore::ScriptedCore()
    : queue_(std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity)), handle_(queue_) {
  // The thread starts in the constructor's body, when the members it uses are already built. Its
  // loop ends once receive() gives no message.
  thread_ = std::jthread([this] {
    while (auto message = queue_->receive()) answer(std::move(*message));
  });
}

ScriptedCore::~ScriptedCore() {
  // Closing must come before the join: the loop does not look at a stop request, so the join would
  // otherwise wait forever.
  close_queue();
  thread_.join();
}

void ScriptedCore::close_queue() { queue_->close(); }

void ScriptedCore::script(const std::function<void(Script&)>& edit) {
  std::lock_guard held(mutex_);
  edit(script_);
}

ScriptedCore::Seen ScriptedCore::seen() const {
  std::lock_guard held(mutex_);
  return seen_;
}

bool ScriptedCore::wait_until(const std::function<bool(const Seen&)>& done,
                              std::chrono::milliseconds limit) const {
  std::unique_lock held(mutex_);
  // The condition runs with the mutex held, so it must read only its argument: calling seen() or
  // script() from it would lock the same mutex twice. It is checked before the first wait, so
  // messages that came earlier count.
  return changed_.wait_for(held, limit, [&] { return done(seen_); });
}

namespace {

template <typename T>
std::optional<T> take_front(std::deque<T>& answers) {
  if (answers.empty()) return std::nullopt;
  T front = std::move(answers.front());
  answers.pop_front();
  return front;
}

}  // namespace

void ScriptedCore::answer(core::CoreMsg message) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard held(mutex_);
    // The delay is copied out so that the sleep holds no lock and tests can still read the record
    // meanwhile.
    delay = script_.delay;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);

  std::lock_guard held(mutex_);
  auto record = [&](const char* kind) {
    seen_.kinds.emplace_back(kind);
    changed_.notify_all();
  };
  if (auto* m = std::get_if<core::msg::Snapshot>(&message)) {
    record("snapshot");
    if (script_.answer_snapshots) {
      core::AppSnapshot snapshot;
      snapshot.permissions = script_.permissions;
      m->reply.send(std::move(snapshot));
    }
  } else if (auto* m = std::get_if<core::msg::ReportScanOutcome>(&message)) {
    seen_.scans.push_back(std::move(*m));
    record("scan report");
  } else if (auto* m = std::get_if<core::msg::ReportAct>(&message)) {
    seen_.acts.push_back(m->report);
    if (script_.acknowledge_reports) m->reply.send(core::Ack{});
    record("act report");
  } else if (auto* m = std::get_if<core::msg::ReportProbe>(&message)) {
    seen_.probes.push_back(m->report);
    if (script_.acknowledge_reports) m->reply.send(core::Ack{});
    record("probe report");
  } else if (auto* m = std::get_if<core::msg::ConsumeGrantedPermission>(&message)) {
    // The test is whether an answer was queued, not what it says: a queued false is still sent.
    if (auto answer = take_front(script_.granted_redemptions)) m->reply.send(*answer);
    record("redeem granted");
  } else if (auto* m = std::get_if<core::msg::RequestPermissionTicket>(&message)) {
    if (auto answer = take_front(script_.ticket_answers)) m->reply.send(std::move(*answer));
    record("request ticket");
  } else if (auto* m = std::get_if<core::msg::ConsumePermissionTicket>(&message)) {
    seen_.redeemed_tickets.push_back(m->ticket);
    if (auto answer = take_front(script_.ticket_redemptions)) m->reply.send(*answer);
    record("redeem ticket");
  } else if (auto* m = std::get_if<core::msg::RefreshPermissions>(&message)) {
    if (script_.answer_refreshes) m->reply.send(core::PermissionRefreshResult{});
    record("refresh");
  } else if (auto* m = std::get_if<core::msg::SessionEntryQuery>(&message)) {
    std::optional<core::SessionEntry> listed;
    for (const auto& entry : script_.entries) {
      // The loop goes on after a match, so the last entry with the key wins.
      if (entry.key == m->key) listed = entry;
    }
    m->reply.send(std::move(listed));
    record("session entry");
  } else if (auto* m = std::get_if<core::msg::UpdaterPoll>(&message)) {
    m->reply.send(take_front(script_.update_work));
    record("updater poll");
  } else if (auto* m = std::get_if<core::msg::UpdaterReport>(&message)) {
    seen_.update_reports.push_back(std::move(*m));
    record("updater report");
  } else if (auto* m = std::get_if<core::msg::UpdaterRelease>(&message)) {
    seen_.update_releases.push_back(std::move(*m));
    record("updater release");
  } else {
    record("other");
  }
}

core::PermissionGateResult ticket_for(core::PermissionRequirement requirement, std::uint64_t id) {
  return core::permission_gate::Ticket{core::PermissionTicket{id, 0, requirement}};
}

}  // namespace tarnwick::testing
