#include "src/agents/rollout_probe.hpp"

#include <algorithm>

#include "src/agents/self_report_time.hpp"
#include "src/agents/sorted_children.hpp"
#include "support/json_parse.hpp"
#include "support/path.hpp"
#include "support/read_regular_file.hpp"

namespace tarnwick::agents {
namespace {

// Only the two newest day folders are scanned.
constexpr std::size_t kScannedDays = 2;
// How much of a rollout's start is read for its first line.
constexpr std::size_t kFirstLineBytes = 256 * 1024;
// How much of a rollout's end is searched for its last task event.
constexpr std::size_t kTailBytes = 1024 * 1024;
// A rollout may start this much before its Codex process.
constexpr std::uint64_t kRolloutLeadMs = 2000;
constexpr std::uint64_t kFutureToleranceMs = 1000;
constexpr std::uint64_t kStaleAfterMs = 300000;

// The string member `key` of an object.
std::optional<std::string> string_member(const support::Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// One line of a rollout. Members other than these three are ignored.
struct RolloutLine {
  std::optional<std::string> timestamp;
  std::optional<std::string> type;
  std::optional<support::Json> payload;
};

// None for a line that is not one JSON object, has text after it or repeats a member.
// A "timestamp" or "type" that is not text counts as absent: Codex owns the format, and a
// session line with a numeric time of its own still names its start in the payload.
std::optional<RolloutLine> read_rollout_line(std::string_view text) {
  auto document = support::parse_json(text);
  if (!document || !document->is_object()) return std::nullopt;
  RolloutLine line{string_member(*document, "timestamp"), string_member(*document, "type"),
                   std::nullopt};
  if (auto payload = document->find("payload"); payload != document->end() && !payload->is_null()) {
    line.payload = *payload;
  }
  return line;
}

// The session a rollout describes in its first line.
std::optional<RolloutCandidate> session_of(std::string path, std::string_view first_line) {
  auto line = read_rollout_line(first_line);
  if (!line || line->type != "session_meta" || !line->payload) return std::nullopt;
  auto cwd = string_member(*line->payload, "cwd");
  auto originator = string_member(*line->payload, "originator");
  auto timestamp = string_member(*line->payload, "timestamp");
  if (!timestamp) timestamp = line->timestamp;
  auto started_ms = timestamp ? self_report::parse_rfc3339_epoch_ms(*timestamp) : std::nullopt;
  if (!cwd || !originator || !started_ms) return std::nullopt;
  return RolloutCandidate{std::move(path), std::move(*cwd), std::move(*originator), *started_ms};
}

struct TaskEvent {
  std::int64_t at;
  SelfReportStatus status;
};

std::optional<TaskEvent> task_event_of(std::string_view text) {
  auto line = read_rollout_line(text);
  if (!line || line->type != "event_msg" || !line->payload || !line->timestamp) {
    return std::nullopt;
  }
  auto kind = string_member(*line->payload, "type");
  std::optional<SelfReportStatus> status;
  if (kind == "task_started") status = SelfReportStatus::Busy;
  if (kind == "task_complete" || kind == "turn_aborted") status = SelfReportStatus::Idle;
  auto at = self_report::parse_rfc3339_epoch_ms(*line->timestamp);
  if (!status || !at) return std::nullopt;
  return TaskEvent{*at, *status};
}

// The last task event in `bytes`, walking from the last line back. A line cut by the
// start of the read is one more line; a half-written last one does not read.
std::optional<TaskEvent> last_task_event(std::string_view bytes) {
  std::size_t end = bytes.size();
  for (;;) {
    std::size_t start = end == 0 ? std::string_view::npos : bytes.rfind('\n', end - 1);
    std::size_t first = start == std::string_view::npos ? 0 : start + 1;
    std::string_view line = bytes.substr(first, end - first);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto event = task_event_of(line)) return event;
    if (start == std::string_view::npos) return std::nullopt;
    end = start;
  }
}

}  // namespace

std::vector<const RolloutCandidate*> RolloutIndex::select(std::string_view cwd) const {
  std::vector<const RolloutCandidate*> matches;
  for (const auto& candidate : candidates) {
    if (candidate.cwd == cwd) matches.push_back(&candidate);
  }
  return matches;
}

RolloutIndex RolloutProbe::scan() const {
  std::vector<std::string> days;
  for (const auto& year : sorted_children(sessions_dir)) {
    for (const auto& month : sorted_children(year)) {
      auto month_days = sorted_children(month);
      days.insert(days.end(), month_days.begin(), month_days.end());
    }
  }
  std::sort(days.begin(), days.end(), [](const std::string& a, const std::string& b) {
    return support::compare_paths(a, b) > 0;  // newest first
  });
  days.resize(std::min(days.size(), kScannedDays));

  RolloutIndex index;
  for (const auto& day : days) {
    for (auto& path : sorted_children(day)) {
      std::string_view name = support::path_file_name(path).value_or("");
      if (!name.starts_with("rollout-") || !name.ends_with(".jsonl")) continue;
      // A FIFO or device with a rollout's name is passed over, never waited on.
      auto head = support::read_regular_file(path, kFirstLineBytes);
      if (!head) continue;
      std::string_view first_line = std::string_view(*head).substr(0, head->find('\n'));
      if (auto session = session_of(path, first_line)) {
        index.candidates.push_back(std::move(*session));
      }
    }
  }
  return index;
}

SelfReportOutcome RolloutProbe::observe_pane(const RolloutIndex& index, std::string_view cwd,
                                             std::optional<std::int64_t> process_start_ms,
                                             std::int64_t now_ms) {
  auto absent = [](SelfReportAbsence reason) {
    return SelfReportOutcome{SelfReportOutcome::Absent{reason}};
  };
  auto matches = index.select(cwd);
  if (matches.empty()) return absent(SelfReportAbsence::NotFound);
  std::erase_if(matches, [](const RolloutCandidate* candidate) {
    return candidate->originator != "codex-tui";
  });
  if (matches.empty()) return absent(SelfReportAbsence::NoTuiRollout);
  // Codex often ran in this folder before: the sessions that started before this process
  // are its earlier runs, not rivals for this pane.
  if (!process_start_ms) return absent(SelfReportAbsence::StartMismatch);
  std::erase_if(matches, [&](const RolloutCandidate* candidate) {
    return self_report::more_than_after(*process_start_ms, candidate->started_ms, kRolloutLeadMs);
  });
  if (matches.empty()) return absent(SelfReportAbsence::StartMismatch);
  if (matches.size() > 1) return absent(SelfReportAbsence::Ambiguous);
  const RolloutCandidate& rollout = *matches.front();

  auto tail = support::read_regular_file(rollout.path, kTailBytes, {.tail = true});
  if (!tail) return absent(SelfReportAbsence::SourceUnreadable);
  auto event = last_task_event(*tail);
  if (!event) return absent(SelfReportAbsence::NotFound);
  if (self_report::more_than_after(event->at, now_ms, kFutureToleranceMs)) {
    return absent(SelfReportAbsence::InTheFuture);
  }
  if (self_report::more_than_after(now_ms, event->at, kStaleAfterMs)) {
    return absent(SelfReportAbsence::Stale);
  }
  return SelfReportOutcome{
      SelfReportOutcome::Present{event->at, event->status, SelfReportSource::CodexRollout}};
}

}  // namespace tarnwick::agents
