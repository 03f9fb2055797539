/*
 * Answers scan requests one at a time: discovers sockets, plans which to ask, queries them, feeds
 * each answer back into the suppression and drain memories, and builds one result. After the
 * report, a second step deletes leftover paste buffers on the servers that answered, using the
 * program, budget and socket list scan_once left in the members. What has already been logged is
 * also kept between scans, so a lasting condition is not repeated. These members are used without
 * a lock, so both steps must stay on one thread.
 */
#include "src/transports/tmux/scan_lane.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "src/transports/lane/scan_lane.hpp"
#include "src/transports/lane/type_names.hpp"
#include "src/transports/tmux/agent_observation_pass.hpp"
#include "src/transports/tmux/discover_sockets.hpp"
#include "src/transports/tmux/left_paste_buffers.hpp"
#include "src/transports/tmux/plan_scan.hpp"
#include "src/transports/tmux/socket_query.hpp"
#include "src/transports/tmux/tmux_program.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::tmux {
namespace {

// The diagnostic line for a folder or socket discovery passed over.
std::string passed_over_line(const PassedOverPlace& place) {
  // With no default case, a compiler can warn when a new reason has no text of its own. The socket
  // reason breaks out to the line after the switch.
  switch (place.reason) {
    case PassedOverReason::FolderNotAFolder:
      return fmt::format(
          "the tmux socket folder {} is not a plain folder; Tarnwick passes it over, as tmux "
          "itself does",
          place.path);
    case PassedOverReason::FolderOfAnotherAccount:
      return fmt::format(
          "the tmux socket folder {} belongs to another account; Tarnwick passes it over, as "
          "tmux itself does",
          place.path);
    case PassedOverReason::FolderOpenToOthers:
      return fmt::format(
          "the tmux socket folder {} is open to other accounts; Tarnwick passes it over, as "
          "tmux itself does",
          place.path);
    case PassedOverReason::SocketOfAnotherAccount:
      break;
  }
  return fmt::format(
      "the tmux socket {} belongs to another account; Tarnwick leaves the server behind it alone",
      place.path);
}

// The diagnostic line for a server that answered with pane rows that could not be read.
std::string unreadable_rows_line(const std::string& path, std::size_t rows,
                                 const std::string& version) {
  // The words fit the "(tmux ...)" of both lines below, so an empty version still reads as a
  // phrase.
  const std::string tmux = version.empty() ? "of an unknown version" : version;
  if (rows == 1) {
    return fmt::format(
        "the tmux server at {} (tmux {}) answered with a pane row that could not be read", path,
        tmux);
  }
  return fmt::format(
      "the tmux server at {} (tmux {}) answered with {} pane rows that could not be read", path,
      tmux, rows);
}

// What the health entry of the folder tmux itself uses says about it.
std::string default_folder_detail(PassedOverReason reason) {
  switch (reason) {
    case PassedOverReason::FolderNotAFolder:
      return "that is not a plain folder, so neither tmux nor Tarnwick uses it";
    case PassedOverReason::FolderOpenToOthers:
      return "that folder is open to other accounts, so neither tmux nor Tarnwick uses it";
    case PassedOverReason::FolderOfAnotherAccount:
    case PassedOverReason::SocketOfAnotherAccount:
      break;
  }
  return "that folder belongs to another account, so neither tmux nor Tarnwick uses it";
}

}  // namespace

// An absent observer is replaced by one made for the process environment, so scan_once can use
// observer_ without a check.
TmuxScanLane::TmuxScanLane(std::shared_ptr<const support::ClockPort> clock,
                           std::shared_ptr<SocketDirectory> socket_directory, AdapterEnv env,
                           exec::CommandRunner runner,
                           std::optional<agents::AgentObserver> observer,
                           std::shared_ptr<OwnPasteBuffers> own_buffers)
    : clock_(std::move(clock)),
      socket_directory_(std::move(socket_directory)),
      env_(std::move(env)),
      runner_(std::move(runner)),
      observer_(observer ? std::move(*observer) : agents::AgentObserver::for_process_env()),
      own_buffers_(std::move(own_buffers)) {}

core::ScanResult TmuxScanLane::scan_once(const core::ScanRequest& request) {
  SocketSearch search = env_.search_for(request.socket_paths, request.excluded_socket_paths);
  std::string program = env_.program ? *env_.program : *resolved_tmux_program();
  SocketDiscovery discovery = discover_sockets(search);
  // Acts and probes resolve against every discovered socket, queried this time or not.
  socket_directory_->remember(discovery.sockets);
  ScanPlan plan = plan_scan(discovery.sockets, suppression_, drain_gate_);

  std::vector<core::SocketOutcome> outcomes;
  // Built anew at each scan and then put in place of the old set, so a place that was put right
  // and is later passed over again is logged again.
  std::set<std::pair<std::string, PassedOverReason>> passed_over;
  for (const auto& place : discovery.passed_over) {
    // Said once while it lasts, not at every scan.
    if (!said_passed_over_.contains({place.path, place.reason})) {
      support::diag(passed_over_line(place));
    }
    passed_over.insert({place.path, place.reason});
    // The folder tmux itself would use stands as a health entry while it is passed over.
    if (place.default_folder) {
      outcomes.push_back(core::SocketOutcome{core::SocketRef::from_path(place.path),
                                             core::SocketResultKind::Failed,
                                             default_folder_detail(place.reason), false});
    }
  }
  said_passed_over_ = std::move(passed_over);
  std::move(plan.early.begin(), plan.early.end(), std::back_inserter(outcomes));
  // Configured and excluded names that are not absolute paths become failed outcomes, so a
  // mistaken setting shows in the result instead of vanishing.
  for (const auto* names : {&search.configured_names, &search.excluded_names}) {
    for (const auto& name : *names) {
      outcomes.push_back(core::SocketOutcome{core::SocketRef::from_path(name),
                                             core::SocketResultKind::Failed, "not an absolute path",
                                             false});
    }
  }

  auto answers = query_all(plan.planned, runner_, program, request.unit_budget);
  // Kept for delete_left_paste_buffers, which runs after the report and is not given the request.
  program_ = program;
  unit_budget_ = request.unit_budget;
  // Emptied before the answers are gone through, so the buffer step visits only servers that
  // answered this scan.
  listed_.clear();

  // Said when a server's unreadable rows begin and when they change, not at every scan;
  // a socket that is gone is forgotten.
  std::erase_if(said_unreadable_, [&](const auto& said) {
    return std::none_of(
        discovery.sockets.begin(), discovery.sockets.end(),
        [&](const DiscoveredSocket& found) { return found.socket.path == said.first; });
  });
  // Must run before the next loop, which moves each answer's detail out. Another kind of answer
  // ends the spell, so unreadable rows that come back are logged again; a socket not asked this
  // time keeps its entry.
  for (const auto& [socket, answer] : answers) {
    if (answer.kind != core::SocketResultKind::Unreadable) {
      said_unreadable_.erase(socket.socket.path);
      continue;
    }
    std::pair<std::size_t, std::string> now{answer.unreadable_rows, answer.detail};
    // An existing entry is left alone by try_emplace, and `first` tells whether a new one was
    // made. Going from 1 unreadable row to 3 is logged, a second scan with 3 is not, and a changed
    // version counts as a change too.
    auto [said, first] = said_unreadable_.try_emplace(socket.socket.path, now);
    if (!first && said->second == now) continue;
    said->second = std::move(now);
    support::diag(unreadable_rows_line(socket.socket.path, answer.unreadable_rows, answer.detail));
  }

  std::vector<core::SessionFact> facts;
  core::TmuxClientMap clients;
  bool executable_missing = false;
  for (auto& [socket, answer] : answers) {
    // Done for each answer before a return is possible, so the next plan knows of them even when
    // this scan ends as a failure.
    record_answer(socket, std::move(answer.readers), answer.suppression, suppression_, drain_gate_);
    executable_missing = executable_missing || answer.executable_missing;
    std::move(answer.facts.begin(), answer.facts.end(), std::back_inserter(facts));
    // A socket with no client reading is left out of the map rather than entered as having no
    // clients.
    if (answer.clients) clients.with_socket(socket.socket.path, std::move(*answer.clients));
    // A server whose rows could not be read did answer, so its paste buffers are looked at as
    // well.
    if (answer.kind == core::SocketResultKind::Listed ||
        answer.kind == core::SocketResultKind::Unreadable) {
      listed_.push_back(socket.socket.path);
    }
    outcomes.push_back(
        core::SocketOutcome{socket.socket, answer.kind, std::move(answer.detail), false});
  }

  core::ScanResult result = lane::empty_scan_result(core::Transport::Tmux, request.epoch, *clock_);
  // The sessions and outcomes gathered so far are left out: the result carries only the failure on
  // top of the empty one.
  if (executable_missing) {
    result.failure = core::ScanFailure::ExecutableMissing;
    return result;
  }
  if (!facts.empty()) enrich_with_agent_observation(facts, observer_, *clock_);
  result.sessions = std::move(facts);
  result.outcomes = std::move(outcomes);
  // Counts the sockets asked in this scan. Those skipped by the plan or passed over by discovery
  // show only in the outcomes.
  result.socket_count = plan.planned.size();
  result.observed_at = clock_->now();
  result.with_tmux_clients(std::move(clients));
  return result;
}

// Handles two kinds of leftovers on each server: names in own_buffers_ whose deletion was not
// confirmed, tried at every call, and buffers of earlier runs, looked for only when that server's
// next look is due.
void TmuxScanLane::delete_left_paste_buffers() {
  for (const auto& socket : listed_) {
    for (const auto& name : own_buffers_->take_undeleted(socket)) {
      const LeftBufferDeletion deletion =
          delete_paste_buffer(runner_, program_, socket, name, unit_budget_);
      if (deletion.kind == LeftBufferDeletion::Kind::NotDeleted) {
        // Remembered again so that the next call tries this name once more.
        own_buffers_->remember_undeleted(socket, name);
      } else if (deletion.kind == LeftBufferDeletion::Kind::Deleted) {
        support::diag(fmt::format(
            "deleted the paste buffer {} on the tmux server {}: tmux had not confirmed its "
            "deletion after the paste",
            name, socket));
      }
    }

    const support::MonotonicInstant now = clock_->monotonic_now();
    // Comes after the loop over own names, so the waiting time does not hold those back. A server
    // with no entry has not been looked at yet and is due at once.
    const auto due = next_buffer_looks_.find(socket);
    if (due != next_buffer_looks_.end() && now < due->second) continue;
    // The namespace is spelled out because the plain name would find this member function instead
    // of the free one.
    const LeftBuffers left = tmux::delete_left_paste_buffers(
        runner_, program_, socket, own_buffers_->run(), platform::still_runs, unit_budget_);
    for (const auto& name : left.deleted) {
      support::diag(fmt::format(
          "deleted the paste buffer {} on the tmux server {}: a run of Tarnwick that ended "
          "during its paste left it there",
          name, socket));
    }
    for (const auto& [name, reason] : left.not_deleted) {
      // Tried again at every scan until tmux deletes it; said once.
      if (!said_undeleted_.insert({socket, name}).second) continue;
      support::diag(fmt::format(
          "the paste buffer {} that an earlier run of Tarnwick left on the tmux server {} "
          "could not be deleted: {}",
          name, socket, reason));
    }
    if (left.unlisted) {
      support::diag(fmt::format(
          "the paste buffers of the tmux server {} could not be listed, so none that an "
          "earlier run of Tarnwick left there was deleted: {}",
          socket, *left.unlisted));
    }
    // With nothing left undeleted the server rests for the whole period. Otherwise the time is set
    // to `now`, which the check above treats as due at the next call, so a stubborn buffer is
    // tried at every scan.
    next_buffer_looks_[socket] =
        left.not_deleted.empty() ? support::later_by(now, kLeftBufferLookPeriod) : now;
  }
}

// The lane is taken by value, so its memories between scans live exactly as long as this loop.
void run_adapter(router::LaneReceiver<core::ScanRequest> requests, const ScanReporter& report,
                 TmuxScanLane lane) {
  support::set_current_thread_name("tarnwick-tmux-scan");
  while (auto request = requests.receive()) {
    if (request->transport != core::Transport::Tmux) {
      support::diag(
          fmt::format("the tmux adapter was handed a {} scan request and did not answer it",
                      lane::transport_type_name(request->transport)));
      // A request for another transport gets a log line and no report, and the loop goes on to the
      // next one.
      continue;
    }
    // A false from report ends the adapter at once, before the buffer step.
    if (!report(request->token, request->revision, lane.scan_once(*request))) return;
    // After the report, so that the list is not kept waiting.
    lane.delete_left_paste_buffers();
  }
}

}  // namespace tarnwick::transports::tmux
