/*
 * Turns the text of an osascript run into session facts and socket outcomes. The output is split
 * into records, each record into fields, and the first field decides how the rest are read; a
 * record that fits no known shape becomes a failed outcome under its own label. Gaps in a good
 * record, such as its pid or application instance, are looked up in the process table on the way.
 * The run's own outcome is judged first, and only a successful exit has its output parsed.
 */
#include "src/transports/iterm2/scan_records.hpp"

#include <fmt/format.h>

#include <set>
#include <string>

#include "core/actor/drop/pane_probe.hpp"
#include "src/transports/iterm2/application_instance.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "src/transports/lane/scan_lane.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

// These two must match the RS and US characters that the scan program joins its output with.
constexpr char kIterm2RecordSeparator = '\x1e';
constexpr char kIterm2FieldSeparator = '\x1f';

// Keeps empty pieces, so positions stay meaningful: n separators give n + 1 pieces, and an empty
// text gives one empty piece. A caller may therefore read the first piece without a check. The
// pieces are views into the given text, which must outlive them.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (true) {
    std::size_t end = text.find(separator, at);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(at));
      return pieces;
    }
    pieces.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

std::string trimmed(std::string_view text) { return std::string(support::trim_white_space(text)); }

core::SocketOutcome failed_record(std::string_view label, std::string reason) {
  return core::SocketOutcome{failed_socket(label), core::SocketResultKind::Failed,
                             std::move(reason), false};
}

core::SocketOutcome transport_outcome(core::SocketResultKind kind, std::string detail = {}) {
  return core::SocketOutcome{core::SocketRef::with_container_label("iterm2://transport", "iTerm2"),
                             kind, std::move(detail), false};
}

// The application's instance: from the record's own fields when they give one, else
// from the process table.
std::optional<core::ServerInstanceId> instance_of(const std::vector<std::string_view>& fields,
                                                  std::optional<std::uint32_t> pane_pid,
                                                  platform::ProcessInfo& processes) {
  const std::string app_pid = trimmed(fields[10]);
  std::string start = trimmed(fields[11]);
  // A record with an application pid but no start time gets the start from the process table,
  // since an instance is parsed from both.
  if (start.empty()) {
    if (auto pid = core::parse_probe_number(app_pid)) {
      if (auto seconds = lane::process_start_epoch_secs(processes, *pid)) {
        start = std::to_string(*seconds);
      }
    }
  }
  if (auto instance = core::ServerInstanceId::parse(app_pid, start)) return instance;
  // The usual way for the scan program's records, which leave both application fields empty.
  return find_application_instance(pane_pid, processes);
}

// Needs at least 13 fields, which classify_record checks; the version in a 14th is optional.
// Numbers and identifiers are trimmed, while title, window name, directory and command keep their
// blanks, so " shell " stays as it is.
core::SessionFact session_of(const std::vector<std::string_view>& fields,
                             platform::ProcessInfo& processes,
                             const platform::TerminalProcessLines& terminal_lines) {
  const std::string window = trimmed(fields[4]);
  const std::string tab = trimmed(fields[5]);
  // Window 0 and tab 1 give "w0t1". Split panes of one tab share the label, and with it their
  // socket.
  const std::string label = fmt::format("w{}t{}", window, tab);
  core::SessionFact fact;
  fact.id = trimmed(fields[1]);
  fact.title = std::string(fields[3]);
  fact.tmux_session = "w" + window;
  fact.window_id = window;
  fact.window_name = std::string(fields[6]);
  fact.cwd = std::string(fields[7]);
  fact.current_command = std::string(fields[8]);
  fact.socket = core::SocketRef::with_container_label("iterm2://" + label, label);
  fact.server_version = fields.size() > 13 ? trimmed(fields[13]) : std::string();
  if (std::string tty = trimmed(fields[2]); !tty.empty()) fact.tty = std::move(tty);
  fact.pid = core::parse_probe_number(trimmed(fields[9]));
  // A pid that is empty or does not read as a number is looked for through the tty instead.
  if (!fact.pid) fact.pid = lane::pid_on_tty(fields[2], terminal_lines);
  fact.pane_dead = trimmed(fields[12]) == "1";
  // Comes after the pid is settled, because the search for the application starts from it.
  fact.instance = instance_of(fields, fact.pid, processes);
  return fact;
}

}  // namespace

core::SocketRef failed_socket(std::string_view label) {
  return core::SocketRef::with_container_label(fmt::format("iterm2://failed/{}", label), label);
}

ParsedRecord classify_record(std::size_t n, std::string_view record,
                             platform::ProcessInfo& processes,
                             const platform::TerminalProcessLines& terminal_lines) {
  const auto fields = split_at(record, kIterm2FieldSeparator);
  // 13 is the smallest count that covers index 12, the highest one read without a check of its
  // own.
  if (fields[0] == "ok" && fields.size() >= 13) {
    if (trimmed(fields[1]).empty()) {
      return failed_record(fmt::format("empty-guid-{}", n), "scan row had an empty session GUID");
    }
    return session_of(fields, processes, terminal_lines);
  }
  // The message sits at index 4, hence five fields. The window and tab numbers before it are not
  // carried into the outcome.
  if (fields[0] == "err" && fields.size() >= 5) {
    std::string label = trimmed(fields[1]);
    // The record number keeps failures without a GUID apart: record 3 becomes "err-3".
    if (label.empty()) label = fmt::format("err-{}", n);
    return failed_record(label, std::string(fields[4]));
  }
  // Also reached by "ok" and "err" records that have too few fields.
  return failed_record(fmt::format("truncated-{}", n),
                       fmt::format("truncated or malformed RS record ({} fields)", fields.size()));
}

std::vector<ParsedRecord> parse_records(std::string_view output, platform::ProcessInfo& processes,
                                        const platform::TerminalProcessLines& terminal_lines) {
  std::vector<ParsedRecord> records;
  std::size_t n = 0;
  for (std::string_view piece : split_at(output, kIterm2RecordSeparator)) {
    // The output starts with a separator, so its first piece is empty. Skipping comes before the
    // count, which leaves the first real record as number 0.
    if (piece.empty()) continue;
    records.push_back(classify_record(n++, piece, processes, terminal_lines));
  }
  return records;
}

core::ScanResult interpret(const exec::Bounded& run, core::ScanEpoch epoch,
                           const support::ClockPort& clock, platform::ProcessInfo& processes,
                           const platform::TerminalProcessLines& terminal_lines) {
  core::ScanResult result = lane::empty_scan_result(core::Transport::Iterm2, epoch, clock);
  result.socket_count = 1;
  if (std::holds_alternative<exec::TimedOut>(run.outcome)) {
    result.outcomes.push_back(transport_outcome(core::SocketResultKind::TimedOut));
  } else if (const auto* spawn = std::get_if<exec::SpawnFailed>(&run.outcome);
             spawn && spawn->kind == std::errc::no_such_file_or_directory) {
    // Only a missing executable counts as a failure of the scan. Other spawn errors, such as a
    // denied permission, end in the last branch as a failed transport outcome.
    result.failure = core::ScanFailure::ExecutableMissing;
    result.socket_count = 0;
  } else if (const auto* exited = std::get_if<exec::Exited>(&run.outcome);
             exited && exited->success) {
    std::string output = support::to_valid_utf8(run.stdout);
    // Removes one line ending, with "\r\n" taken as one. Left in place, the "\n" printed when
    // iTerm2 is not running would count as a non-empty record and be reported as truncated.
    if (output.ends_with("\r\n")) {
      output.resize(output.size() - 2);
    } else if (output.ends_with('\n') || output.ends_with('\r')) {
      output.pop_back();
    }
    std::vector<core::SessionFact> facts;
    std::set<std::string> listed;
    for (auto& record : parse_records(output, processes, terminal_lines)) {
      if (auto* fact = std::get_if<core::SessionFact>(&record)) {
        // The insert succeeds only for a label not met before: two panes in w0t1 and one in w1t2
        // give three facts but two Listed outcomes.
        if (listed.insert(fact->socket.label).second) {
          result.outcomes.push_back(
              core::SocketOutcome{fact->socket, core::SocketResultKind::Listed, {}, false});
        }
        // The fact is moved away only after its socket has been copied into the outcome above.
        facts.push_back(std::move(*fact));
      } else {
        result.outcomes.push_back(std::move(std::get<core::SocketOutcome>(record)));
      }
    }
    result.sessions = std::move(facts);
  } else {
    result.outcomes.push_back(transport_outcome(core::SocketResultKind::Failed,
                                                run.failure_reason().value_or("osascript failed")));
  }
  // Stamped after the records are read, so the time includes the process lookups they needed.
  result.observed_at = clock.now();
  return result;
}

}  // namespace tarnwick::transports::iterm2
