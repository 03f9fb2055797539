#pragma once
// What a coding agent says about itself (idle, busy or waiting), read from its own files
// or listings, and why no such report may be available. Plain values.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace tarnwick::agents {

enum class SelfReportStatus : std::uint8_t { Idle = 0, Busy = 1, Waiting = 2 };

enum class SelfReportSource : std::uint8_t {
  ClaudeSessionFile = 0,
  ClaudeRoster = 1,
  CodexRollout = 2
};

// The numbers travel with the reasons; 12 is not used.
enum class SelfReportAbsence : std::uint8_t {
  SourceUnreadable = 0,  // the program did not start or could not be waited for; a file read failed
  SourceTimedOut = 1,    // the program ran past its time-out
  SourceFailed = 2,      // the program ended unsuccessfully
  Malformed = 3,         // not the expected JSON
  VersionTooOld = 4,     // the writer's version is missing, unreadable or too old
  UnknownStatus = 5,     // the status is missing or not one of the three words
  PidMismatch = 6,       // the record names another pid than its file name
  NotInteractive = 7,    // the session is not an interactive one
  StartMismatch = 8,     // the process start is missing or too far from the record's
  NotFound = 9,          // nothing belongs to this pane
  Ambiguous = 10,        // more than one candidate belongs to this pane
  NoTuiRollout = 11,     // the pane's rollouts were all written by other Codex programs
  Stale = 13,            // the last event is too old
  InTheFuture = 14,      // the report's time lies more than 1000 ms after now
  PaneMismatch = 15,     // the record names another tmux pane
};

// "idle", "busy" or "waiting", exactly; any other text gives none.
std::optional<SelfReportStatus> from_agent_word(std::string_view word);

struct SelfReportOutcome {
  struct Present {
    std::optional<std::int64_t> at;  // ms since the Unix epoch: when the report was true
    SelfReportStatus status;
    SelfReportSource source;
    bool operator==(const Present&) const = default;
  };
  struct Absent {
    SelfReportAbsence reason;
    bool operator==(const Absent&) const = default;
  };
  std::variant<Present, Absent> value = Absent{SelfReportAbsence::NotFound};

  // A report more than 1000 ms ahead of `now_ms` becomes Absent InTheFuture; anything
  // else stays as it is.
  SelfReportOutcome present_unless_in_the_future(std::int64_t now_ms) const;

  bool operator==(const SelfReportOutcome&) const = default;
};

}  // namespace tarnwick::agents
