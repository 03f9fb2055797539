/*
 * Decides what runs in front on a surface's terminal from the text of the process table. The lines
 * are first searched for proof that the surface's own process leads the foreground group; only
 * then is the foreground command taken from the same text and compared with the expected one. Each
 * step that fails gives no reading, with the fact's detail left empty.
 */
#include "src/transports/ghostty/observe_process.hpp"

#include <charconv>
#include <string_view>
#include <vector>

#include "src/transports/lane/process_reads.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::ghostty {
namespace {

// Whether `field` is a whole number equal to `pid`.
bool names_pid(std::string_view field, std::uint32_t pid) {
  // The whole field must be consumed: "412x", an empty field, a signed number and a value too
  // large for 32 bits are all refused.
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size() && value == pid;
}

// A line whose pid, process group and foreground group are all `pid`: the surface's own
// process leads the group that has the terminal.
bool leads_foreground_group(std::string_view output, std::uint32_t pid) {
  // With pid 412, the line "412 412 412 zsh" matches. When a job in group 500 is in front, the
  // shell's line reads "412 412 500 zsh" and fails at the third field, so the surface gets no
  // reading.
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // The last line may lack a newline; the rest then becomes empty and the loop ends.
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    int matched = 0;
    for (int field = 0; field < 3; ++field) {
      line = support::trim_white_space(line);
      const std::size_t gap = line.find_first_of(" \t");
      if (!names_pid(line.substr(0, gap), pid)) break;
      ++matched;
      line = gap == std::string_view::npos ? std::string_view() : line.substr(gap);
    }
    if (matched == 3) return true;
  }
  return false;
}

}  // namespace

std::optional<core::ForegroundReading> observe_process(core::GhosttySessionFact& fact,
                                                       const std::optional<std::string>& expected,
                                                       std::chrono::nanoseconds time_left,
                                                       const LaneEquipment& with) {
  if (!fact.device) return std::nullopt;
  // Cleared before the first step that can fail, so a command from an earlier reading never stays
  // beside an empty result.
  fact.device->detail.clear();
  if (time_left <= std::chrono::nanoseconds(0)) return std::nullopt;
  const auto lines = with.terminal_lines(fact.device->tty);
  if (!lines) return std::nullopt;
  const std::string output = support::to_valid_utf8(*lines);
  if (!leads_foreground_group(output, fact.pid)) return std::nullopt;
  auto command = lane::foreground_comm_from_ps(output);
  if (!command) return std::nullopt;
  // The comparison comes before the move below, which empties command.
  const core::ForegroundReading state =
      core::read_foreground_state(output, expected.value_or(*command));
  fact.device->detail = std::move(*command);
  return state;
}

}  // namespace tarnwick::transports::ghostty
