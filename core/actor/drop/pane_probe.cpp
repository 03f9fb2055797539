/*
 * Builds the arguments of the tmux pane probe and turns its one-line answer into a reading. The
 * same field table drives both the format sent to tmux and the splitting of the reply, so the
 * indexes used by the reader must follow the table's order. Checks run from line shape to row
 * shape, pane id, death and numbers, and the first defect decides the result. Filling in an empty
 * bracket flag is a separate step on the raw output, needed before reading because an empty field
 * fails as a number.
 */
#include "core/actor/drop/pane_probe.hpp"

#include <algorithm>
#include <vector>

#include "support/text.hpp"

namespace tarnwick::core {

const std::array<TmuxRowField, 12> kPaneProbeRow = {{
    {TmuxRowField::Kind::Plain, "pane_id"},
    {TmuxRowField::Kind::Plain, "pane_dead"},
    {TmuxRowField::Kind::Plain, "pane_in_mode"},
    {TmuxRowField::Kind::Text, "pane_current_command"},
    {TmuxRowField::Kind::Plain, "session_attached"},
    {TmuxRowField::Kind::Plain, "bracket_paste_flag"},
    {TmuxRowField::Kind::Plain, "cursor_x"},
    {TmuxRowField::Kind::Plain, "cursor_y"},
    {TmuxRowField::Kind::Plain, "pane_width"},
    {TmuxRowField::Kind::Plain, "pane_input_off"},
    {TmuxRowField::Kind::Text, "pane_tty"},
    {TmuxRowField::Kind::Plain, "pane_pid"},
}};

const std::string& pane_probe_format() {
  static const std::string format = tmux_row_format(kPaneProbeRow);
  return format;
}

namespace {

constexpr char kUnitSeparator = kTmuxRowSeparator;
// The position of the bracketed-paste flag among the probe's fields.
constexpr std::size_t kBracketField = 5;

}  // namespace

std::array<std::string, 5> pane_probe_argv(std::string_view pane_id) {
  return {"display-message", "-p", "-t", std::string(pane_id), pane_probe_format()};
}

// Null unless the reading is Observed; the pointer leads into this object and must not outlive it.
const PaneObservation* ProbeReading::observation() const {
  const auto* observed = std::get_if<Observed>(&value);
  return observed ? &observed->observation : nullptr;
}

std::string fill_unobserved_bracket_flag(std::string_view output) {
  std::string filled;
  std::size_t field = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = output.find(kUnitSeparator, start);
    std::string_view piece =
        output.substr(start, end == std::string_view::npos ? end : end - start);
    // Only an empty sixth piece changes: "a|b|c|d|1||4" becomes "a|b|c|d|1|0|4". Output with fewer
    // fields passes through as it came.
    filled += field == kBracketField && piece.empty() ? std::string_view("0") : piece;
    if (end == std::string_view::npos) break;
    filled += kUnitSeparator;
    start = end + 1;
    ++field;
  }
  return filled;
}

std::optional<std::uint32_t> parse_probe_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the value before the next multiplication is at most 4294967295
    // and the 64-bit sum cannot overflow, however long the text is.
    if (number > 4294967295u) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

ProbeReading read_pane_probe(std::string_view expected_pane_id,
                             const std::optional<std::string>& output) {
  if (!output) return {ProbeReading::Unavailable{false}};
  std::string_view text = *output;
  // Exactly one line: one line feed, at the end.
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) {
    return {ProbeReading::Unavailable{true}};
  }
  text.remove_suffix(1);

  auto read = read_tmux_row(text, kPaneProbeRow);
  if (!read && read.error() == TmuxRowFault::Escape) {
    return {ProbeReading::Invalid{{ProbeFault::BadEscape{}}}};
  }
  if (!read) {
    // Fields are one more than separators, so an empty row counts as one field.
    const auto separators = std::count(text.begin(), text.end(), kUnitSeparator);
    return {
        ProbeReading::Invalid{{ProbeFault::FieldCount{static_cast<std::size_t>(separators) + 1}}}};
  }
  const std::vector<std::string>& fields = *read;
  if (fields[0] != expected_pane_id) {
    return {ProbeReading::Invalid{
        {ProbeFault::PaneMismatch{std::string(expected_pane_id), std::string(fields[0])}}}};
  }
  // Read ahead of the other numbers, so a dead pane is reported as dead even when a later field is
  // unreadable.
  auto dead = parse_probe_number(fields[1]);
  if (!dead) return {ProbeReading::Invalid{{ProbeFault::BadNumber{"pane_dead"}}}};
  if (*dead != 0) return {ProbeReading::Invalid{{ProbeFault::PaneDead{}}}};

  struct NumberField {
    std::size_t index;
    std::string_view name;
  };
  static constexpr std::array<NumberField, 8> kNumbers = {{
      {2, "pane_in_mode"},
      {4, "session_attached"},
      {5, "bracket_paste_flag"},
      {6, "cursor_x"},
      {7, "cursor_y"},
      {8, "pane_width"},
      {9, "pane_input_off"},
      {11, "pane_pid"},
  }};
  // numbers[i] belongs to kNumbers[i], not to field i: numbers[2] holds field 5, the bracket flag.
  // Changing the order of kNumbers means changing the assignments below as well.
  std::array<std::uint32_t, kNumbers.size()> numbers{};
  for (std::size_t i = 0; i < kNumbers.size(); ++i) {
    auto number = parse_probe_number(fields[kNumbers[i].index]);
    if (!number) return {ProbeReading::Invalid{{ProbeFault::BadNumber{kNumbers[i].name}}}};
    numbers[i] = *number;
  }

  PaneObservation observation;
  observation.pane_id = std::string(fields[0]);
  // An escaped byte that is not UTF-8 comes back as that byte; it is replaced as the raw
  // output's bytes were.
  observation.current_command = support::to_valid_utf8(fields[3]);
  observation.tty = support::to_valid_utf8(fields[10]);
  observation.pane_in_mode = numbers[0];
  observation.session_attached = numbers[1];
  observation.bracketed_paste = numbers[2] != 0;
  observation.cursor_x = numbers[3];
  observation.cursor_y = numbers[4];
  observation.pane_width = numbers[5];
  observation.input_off = numbers[6] != 0;
  observation.pane_pid = numbers[7];
  return {ProbeReading::Observed{std::move(observation)}};
}

}  // namespace tarnwick::core
