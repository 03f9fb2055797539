/*
 * Turns the probe program's raw reply into the pane reading the core understands. The reply is
 * first split and checked against the expected GUID, with a blank pid looked up through the tty.
 * The fields then become a line in the tmux pane format, once the process table has shown whether
 * the pid still runs. The core's own parser reads that line, so iTerm2 and tmux panes are judged
 * by the same rules.
 */
#include "src/transports/iterm2/probe_fields.hpp"

#include <array>
#include <vector>

#include "src/transports/lane/process_reads.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

constexpr char kProbeFieldSeparator = '\x1f';

// Keeps empty fields, since their position carries the meaning: n separators give n + 1 fields,
// and an empty reply gives one empty field. The views point into the reply, which must outlive
// them.
std::vector<std::string_view> probe_reply_fields(std::string_view reply) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t end = reply.find(kProbeFieldSeparator);
    // For the last field `end` is npos, and substr then takes all that is left.
    fields.push_back(reply.substr(0, end));
    if (end == std::string_view::npos) return fields;
    reply.remove_prefix(end + 1);
  }
}

bool probe_field_blank(std::string_view text) { return support::trim_white_space(text).empty(); }

}  // namespace

std::optional<Iterm2ProbeFields> parse_iterm2_probe_fields(std::string_view guid,
                                                           std::string_view reply,
                                                           const PidOnTty& pid_on_tty) {
  const std::vector<std::string_view> fields = probe_reply_fields(reply);
  // The count is tested first, so that fields[1] to fields[4] exist below.
  if (fields.size() != 5 || fields[0] != guid) return std::nullopt;
  Iterm2ProbeFields read{std::string(fields[1]), std::string(fields[2]), std::string(fields[3]),
                         std::string(fields[4])};
  if (probe_field_blank(read.pid)) {
    const std::string_view tty = support::trim_white_space(read.tty);
    // The resolver is promised a tty that is not blank, so a reply with neither pid nor tty keeps
    // its blank pid.
    if (!tty.empty()) {
      if (auto pid = pid_on_tty(tty)) read.pid = std::to_string(*pid);
    }
  }
  return read;
}

std::optional<std::string> iterm2_probe_line(std::string_view guid, const Iterm2ProbeFields& fields,
                                             platform::ProcessInfo& processes) {
  // 0 is no valid pid, as is anything that does not read as a number.
  const std::uint32_t pid =
      core::parse_probe_number(support::trim_white_space(fields.pid)).value_or(0);
  // The test for 0 keeps a missing pid from counting as an exited process.
  const bool gone = pid != 0 && !lane::process_start_epoch_secs(processes, pid);
  const bool dead = gone || support::trim_white_space(fields.dead) == "1";
  // Without a pid and without the dead flag there is no evidence either way, so no line is made
  // rather than a guess at alive or dead.
  if (pid == 0 && !dead) return std::nullopt;

  // A dead session leaves every fact of a living pane empty. A living one claims
  // nothing iTerm2 cannot tell: attached, and "0" for mode, bracketed paste, cursor,
  // width and input off.
  std::array<std::string, 12> line;
  line[0] = std::string(guid);
  line[1] = dead ? "1" : "0";
  line[3] = fields.command;
  line[10] = fields.tty;
  // A dead session keeps its pid when it had one: an exited 501 is still written as "501".
  line[11] = pid != 0 ? std::to_string(pid) : std::string();
  if (!dead) {
    line[2] = "0";
    line[4] = "1";
    for (std::size_t field = 5; field <= 9; ++field) line[field] = "0";
  }
  return core::tmux_row_line(core::kPaneProbeRow, line) + '\n';
}

core::ProbeReading iterm2_probe_reading(std::string_view guid, const Iterm2ProbeFields& fields,
                                        platform::ProcessInfo& processes) {
  // A missing line is passed on as it is, and the core turns it into its reading for absent
  // output.
  return core::read_pane_probe(guid, iterm2_probe_line(guid, fields, processes));
}

}  // namespace tarnwick::transports::iterm2
