/*
 * Collects the raw bytes of a folder's per-process JSON files, keyed by process id, and decides
 * for one pane whether such a file is a report that can be used. Scanning looks at the name, kind
 * and size of a file; its JSON is parsed later, once exactly one of the pane's processes turns out
 * to have a file. The checks then run in a fixed order and the first to fail gives the reason for
 * absence, so a file with several faults reports the earliest. Start times and the current time
 * are passed in by the caller.
 */
#include "src/agents/session_file_index.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "core/model/unsigned_decimal.hpp"
#include "src/agents/self_report_time.hpp"
#include "src/agents/semantic_version.hpp"
#include "support/json_parse.hpp"
#include "support/json_read.hpp"
#include "support/read_regular_file.hpp"

namespace tarnwick::agents {
namespace {

// Compared with the suffix already dropped by parsing, so "2.1.119-beta.2" counts as 2.1.119 and
// passes, while 2.1.118 does not.
constexpr SemanticVersion kFirstReportingVersion{2, 1, 119};
// How far the process start a file records may lie from the running process's start.
constexpr std::uint64_t kStartToleranceMs = 2000;

// Each field is optional so that a missing key does not make the file malformed; the check in
// observe_pane that needs the value decides what its absence means.
struct SessionRecord {
  std::optional<std::uint32_t> pid;
  std::optional<std::string> version;
  std::optional<std::string> kind;
  std::optional<std::int64_t> started_at;
  std::optional<std::string> proc_start;
  std::optional<std::string> status;
  std::optional<std::int64_t> status_updated_at;
  std::optional<std::string> tmux;
};

constexpr std::string_view kSessionRecordFields[] = {
    "pid", "version", "kind", "startedAt", "procStart", "status", "statusUpdatedAt", "tmux"};

// The first field of a wrong type ends the reading with an error, so the whole record is lost and
// observe_pane reports Malformed.
support::JsonResult<SessionRecord> read_session_record(std::string_view bytes) {
  TW_ASSIGN_OR_RETURN(support::Json document, support::parse_json(bytes));
  TW_ASSIGN_OR_RETURN(auto record,
                      support::RecordReader::open(
                          document, "$", {kSessionRecordFields, support::UnknownKeys::Ignore}));
  SessionRecord session;
  TW_ASSIGN_OR_RETURN(session.pid, record.optional("pid", support::read_unsigned<std::uint32_t>));
  TW_ASSIGN_OR_RETURN(session.version, record.optional("version", support::read_string));
  TW_ASSIGN_OR_RETURN(session.kind, record.optional("kind", support::read_string));
  TW_ASSIGN_OR_RETURN(session.started_at, record.optional("startedAt", support::read_i64));
  TW_ASSIGN_OR_RETURN(session.proc_start, record.optional("procStart", support::read_string));
  TW_ASSIGN_OR_RETURN(session.status, record.optional("status", support::read_string));
  TW_ASSIGN_OR_RETURN(session.status_updated_at,
                      record.optional("statusUpdatedAt", support::read_i64));
  TW_ASSIGN_OR_RETURN(session.tmux, record.optional("tmux", support::read_string));
  return session;
}

// The pid a session file's name gives: ASCII digits (leading zeros allowed), then ".json".
std::optional<std::uint32_t> session_file_pid(std::string_view name) {
  if (!name.ends_with(".json")) return std::nullopt;
  // The suffix test above guarantees at least 5 characters, so the subtraction cannot wrap.
  std::string_view digits = name.substr(0, name.size() - 5);
  // all_of holds for an empty range, so the name ".json" needs the separate test for emptiness.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // "4294967295" is the largest name accepted. "0042" and "42" both give 42, which is how two
  // files can claim the same pid.
  auto pid = core::parse_unsigned_decimal(digits, std::numeric_limits<std::uint32_t>::max());
  if (!pid) return std::nullopt;
  return static_cast<std::uint32_t>(*pid);
}

}  // namespace

SessionFileIndex SessionFileProbe::scan() const {
  SessionFileIndex index;
  std::error_code error;
  // With an error code the iterator does not throw: a folder that cannot be opened skips the loop,
  // and a failure while advancing ends it with the files read so far.
  std::filesystem::directory_iterator entries(sessions_dir, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    auto pid = session_file_pid(entries->path().filename().native());
    if (!pid) continue;
    // Not through a link, and never a FIFO or a device given the name: those could
    // hold the pass forever.
    auto bytes =
        support::read_regular_file(entries->path(), kMaxSessionFileBytes + 1, {.no_follow = true});
    // One byte more than the limit is asked for above so that a file that is too large can be told
    // from one of exactly 65536 bytes, which is kept.
    if (!bytes || bytes->size() > kMaxSessionFileBytes) continue;
    index.files[*pid] = std::move(*bytes);
  }
  return index;
}

// `pids` must not repeat a pid: one that has a file and is listed twice would be found twice and
// end as Ambiguous.
SelfReportOutcome SessionFileIndex::observe_pane(std::span<const std::uint32_t> pids,
                                                 const ProcessStartTimes& start_times,
                                                 std::optional<std::string_view> label,
                                                 std::int64_t now_ms) const {
  auto absent = [](SelfReportAbsence reason) {
    return SelfReportOutcome{SelfReportOutcome::Absent{reason}};
  };
  auto has_file = [&](std::uint32_t pid) { return files.contains(pid); };
  auto owner = std::find_if(pids.begin(), pids.end(), has_file);
  if (owner == pids.end()) return absent(SelfReportAbsence::NotFound);
  if (std::find_if(owner + 1, pids.end(), has_file) != pids.end()) {
    return absent(SelfReportAbsence::Ambiguous);
  }
  std::uint32_t pid = *owner;

  auto record = read_session_record(files.at(pid));
  if (!record) return absent(SelfReportAbsence::Malformed);
  // A record without a pid passes; the file name alone then ties it to the process.
  if (record->pid && *record->pid != pid) return absent(SelfReportAbsence::PidMismatch);
  auto version = record->version ? SemanticVersion::parse(*record->version) : std::nullopt;
  if (!version || *version < kFirstReportingVersion)
    return absent(SelfReportAbsence::VersionTooOld);
  // An empty optional differs from every text, so a missing kind is turned away here too.
  if (record->kind != "interactive") return absent(SelfReportAbsence::NotInteractive);
  auto status = record->status ? from_agent_word(*record->status) : std::nullopt;
  if (!status) return absent(SelfReportAbsence::UnknownStatus);

  // A file left behind by an earlier process whose pid has been reused fails here.
  std::optional<std::int64_t> recorded_start =
      record->proc_start ? self_report::parse_wall_clock_epoch_ms(*record->proc_start)
                         : std::nullopt;
  // The fallback serves both a missing procStart and one that does not parse. One that parses wins
  // even where startedAt disagrees.
  if (!recorded_start) recorded_start = record->started_at;
  auto process_start = start_times.find(pid);
  // The comparison looks in one direction only, hence the two calls: 2000 ms apart either way
  // passes, 2001 ms fails. The two tests for a missing start must come first, since the calls read
  // both values.
  if (process_start == start_times.end() || !recorded_start ||
      self_report::more_than_after(*recorded_start, process_start->second, kStartToleranceMs) ||
      self_report::more_than_after(process_start->second, *recorded_start, kStartToleranceMs)) {
    return absent(SelfReportAbsence::StartMismatch);
  }
  // Compared only when both sides are known; a record without a tmux value or a pane without a
  // label passes.
  if (record->tmux && label && *record->tmux != *label)
    return absent(SelfReportAbsence::PaneMismatch);

  return SelfReportOutcome{SelfReportOutcome::Present{record->status_updated_at, *status,
                                                      SelfReportSource::ClaudeSessionFile}}
      .present_unless_in_the_future(now_ms);
}

}  // namespace tarnwick::agents
