#pragma once
// The scripts that probe a remote pane, paste into it and press Enter in it. Each runs
// with "sh -c" on the host and answers through its exit code and its output:
//
// - every script exits 3 when tmux is not on the host's non-interactive PATH;
// - probe (token: the pane id): prints RS, the probe's twelve fields and the server's pid
//   and start time as one row (core/model/sessions/tmux_row.hpp) and a line feed, then GS
//   and a line feed, then the ps rows of the pane's terminal; exits 4 when display-message
//   failed, 5 when ps failed after the pane line was printed;
// - paste (tokens: buffer name, pane id, the captures' first line for "-S"; then the
//   guard words of the load, the paste and the deletion, three each; the payload on
//   standard input): prints GS and a line feed, the pane before the paste followed by RS
//   and a line feed when that capture worked, then five read-back captures 0.2 s apart,
//   each after GS and a line feed. The load, the paste and the deletion each run inside
//   an if-shell under their guard, so nothing reaches a server other than the probed one
//   and no paste reaches a dead pane; a call the guard held back prints its line after GS
//   and a line feed. Exits 4 when the buffer could not be loaded, 5 when the paste was
//   refused (and the buffer deleted), 6 when the buffer could not be deleted after the
//   paste, 7 when the paste was refused and the buffer could not be deleted either, 8
//   when the guard held the load back (nothing was loaded), 9 when it held the paste back
//   (and the buffer was deleted), 10 when it held the paste back and the buffer could not
//   be deleted, 11 when the paste was refused and no tmux server answered any more when
//   the buffer was to be deleted, 12 when the paste was made and no tmux server answered
//   any more when the buffer was to be deleted (a buffer that was not deleted holds a
//   copy of the text only while its server runs);
// - Enter (token: the pane id; then the guard words of send-keys): exits 4 when send-keys
//   failed, 6 when it exited 0 but printed something (printed on standard output; the
//   guard's line when it held send-keys back), and passes on a status of 128 or more
//   (send-keys ended by a signal).
//
// ssh itself exits 255 when it fails.

#include <span>
#include <string>
#include <string_view>

#include "core/model/sessions/tmux_row.hpp"

namespace tarnwick::transports::ssh {

const std::string& probe_script();
extern const std::string_view kPasteScript;
extern const std::string_view kEnterScript;

// The section marker (GS and a line feed), and the end of the paste's before-capture and
// the start of the probe's pane line (RS). The scripts print them, never tmux.
inline constexpr std::string_view kSectionMarker = "\x1d\n";
inline constexpr char kRecordSeparator = '\x1e';

// Sets N to a line feed; a script that prints a row format with one puts this first.
inline constexpr std::string_view kLineFeedVariable = "N=$(printf \"\\n_\"); N=${N%_}; ";

// The "-F" format of the fields as it stands between double quotes in a script: the line
// feed as "$N". The script travels through the remote login shell, and a line feed inside
// quotes is not one every login shell accepts. The format's only backslash stands before
// ']', which the double quotes and every login shell's single quotes (fish's among them,
// which take "\\" for one backslash) leave as it is.
std::string format_in_script(std::span<const core::TmuxRowField> fields);

}  // namespace tarnwick::transports::ssh
