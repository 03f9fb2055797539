#pragma once
// The iTerm2 probe program's reply for one session, and the pane reading it makes.
// The reply is five fields separated by ASCII 31: the GUID echoed, the dead flag, the
// tty, the command and the pid. The reading is the core's own pane probe, read from
// the twelve-field line a tmux pane would give, filled with what iTerm2 can say:
//   alive: GUID, "0", "0", command, "1", "0" (no bracketed paste is known), "0", "0",
//          "0", "0", tty, pid;
//   dead:  GUID, "1", "", command, "", "", "", "", "", "", tty, pid or "".
//
// Threading: parse_iterm2_probe_fields may read the process table through its pid resolver and
// iterm2_probe_reading refreshes the process reader; both block and run on the
// probe's job thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/actor/drop/pane_probe.hpp"
#include "platform/process_info.hpp"

namespace tarnwick::transports::iterm2 {

struct Iterm2ProbeFields {
  std::string dead;
  std::string tty;
  std::string command;
  std::string pid;
  bool operator==(const Iterm2ProbeFields&) const = default;
};

// The foreground process of a tty (trimmed, not blank), when it can be found.
using PidOnTty = std::function<std::optional<std::uint32_t>(std::string_view tty)>;

// The fields of a reply of exactly five fields whose first is the GUID byte for byte;
// none for any other reply. The fields are kept as received, except that a blank pid
// is replaced by the decimal pid `pid_on_tty` finds for the trimmed tty, when it finds
// one.
std::optional<Iterm2ProbeFields> parse_iterm2_probe_fields(std::string_view guid,
                                                           std::string_view reply,
                                                           const PidOnTty& pid_on_tty);

// The twelve-field line above, ended by a line feed. A valid pid is a decimal number
// other than 0 (one leading "+" allowed); the session is dead when the dead field is
// "1" or its valid pid names no running process. None when nothing was observed: no
// valid pid and not dead.
std::optional<std::string> iterm2_probe_line(std::string_view guid, const Iterm2ProbeFields& fields,
                                             platform::ProcessInfo& processes);

// What the core's pane probe reads from that line; for no line, the reading of absent
// output.
core::ProbeReading iterm2_probe_reading(std::string_view guid, const Iterm2ProbeFields& fields,
                                        platform::ProcessInfo& processes);

}  // namespace tarnwick::transports::iterm2
