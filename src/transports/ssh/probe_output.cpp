/*
 * Turns the probe script's output into a pane reading and a foreground reading. The result starts
 * as the absent one and is filled in step by step, so each early return leaves the parts not
 * reached as if nothing had been read. The foreground is read only once the pane line has parsed
 * and its server matches the expected one.
 */
#include "src/transports/ssh/probe_output.hpp"

#include "src/transports/ssh/remote_tmux_scripts.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::ssh {

RemoteProbeResult absent_probe(std::string_view pane_id, std::string_view expected_command,
                               support::MonotonicInstant at) {
  return RemoteProbeResult{core::read_pane_probe(pane_id, std::nullopt),
                           core::read_foreground_state(std::nullopt, expected_command), at};
}

RemoteProbeResult read_probe_output(std::string_view output, bool complete,
                                    const ProbeExpectation& expected,
                                    support::MonotonicInstant at) {
  RemoteProbeResult result = absent_probe(expected.pane_id, expected.expected_command, at);
  std::size_t start = output.find(kRecordSeparator);
  if (start == std::string_view::npos) return result;
  // Whatever was printed before the first record separator, such as a login banner, is dropped
  // with it.
  output.remove_prefix(start + 1);
  std::size_t marker = output.find(kSectionMarker);
  std::string_view pane_section = output.substr(0, marker);
  std::string_view ps_section =
      marker == std::string_view::npos ? std::string_view() : output.substr(marker + 2);

  const std::string pane = support::to_valid_utf8(pane_section);
  const bool line_feed = pane.ends_with('\n');
  std::string_view fields = pane;
  if (line_feed) fields.remove_suffix(1);

  // The server's pid and start time are the last two fields, so they are split off from the right:
  // from a, b, 77, 1700 the pane reader gets a and b.
  std::size_t last = fields.rfind(core::kTmuxRowSeparator);
  // With the separator at position 0, `last - 1` would wrap round and search the whole line again.
  std::size_t second_last = last == std::string_view::npos || last == 0
                                ? std::string_view::npos
                                : fields.rfind(core::kTmuxRowSeparator, last - 1);
  if (second_last == std::string_view::npos) {
    result.reading = core::read_pane_probe(expected.pane_id, pane);
    return result;
  }
  std::string leading(fields.substr(0, second_last));
  std::string_view pid = fields.substr(second_last + 1, last - second_last - 1);
  std::string_view start_time = fields.substr(last + 1);
  if (!expected.bracket_capable) leading = core::fill_unobserved_bracket_flag(leading);
  // The line feed was removed only to split the fields; the pane reader gets the line ended as it
  // was printed.
  if (line_feed) leading.push_back('\n');

  core::ProbeReading reading = core::read_pane_probe(expected.pane_id, leading);
  // Checked ahead of the server, so a line without an observation keeps its own reading and is not
  // reported as a mismatch.
  if (reading.observation() == nullptr) {
    result.reading = std::move(reading);
    return result;
  }
  auto server = core::ServerInstanceId::parse(pid, start_time);
  if (!server || !expected.server_instance || *server != *expected.server_instance) {
    result.reading = ServerInstanceMismatch{};
    return result;
  }
  result.reading = std::move(reading);
  if (complete) {
    result.foreground =
        core::read_foreground_state(support::to_valid_utf8(ps_section), expected.expected_command);
  }
  return result;
}

std::string_view probe_log_word(const RemoteProbeReading& reading) {
  if (std::holds_alternative<ServerInstanceMismatch>(reading)) return "serverInstanceMismatch";
  const auto& pane = std::get<core::ProbeReading>(reading);
  if (pane.observation() != nullptr) return "observed";
  const auto* unavailable = std::get_if<core::ProbeReading::Unavailable>(&pane.value);
  if (unavailable != nullptr && !unavailable->output_present) return "unavailable";
  return "refuted";
}

}  // namespace tarnwick::transports::ssh
