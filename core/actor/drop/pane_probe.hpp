#pragma once
// The pane probe: one tmux "display-message" call that prints twelve facts about a
// pane, and the reader of its output. Every probe adapter (local tmux, tmux over SSH)
// builds the same arguments and hands the core the same reading; running the program
// is the adapter's work.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/model/sessions/tmux_row.hpp"

namespace tarnwick::core {

// The probe's twelve fields, printed as every tmux release prints them
// (core/model/sessions/tmux_row.hpp).
extern const std::array<TmuxRowField, 12> kPaneProbeRow;

// The probe format: the "display-message -p" format of those fields.
const std::string& pane_probe_format();

// "display-message", "-p", "-t", the pane id and the probe format. The tmux executable
// and its socket options are the adapter's.
std::array<std::string, 5> pane_probe_argv(std::string_view pane_id);

// A probe that parsed, of the living pane that was asked for.
struct PaneObservation {
  std::string pane_id;
  std::string current_command;
  std::string tty;
  std::uint32_t pane_in_mode = 0;
  std::uint32_t session_attached = 0;
  std::uint32_t cursor_x = 0;
  std::uint32_t cursor_y = 0;
  std::uint32_t pane_width = 0;
  std::uint32_t pane_pid = 0;
  bool bracketed_paste = false;  // the program asked for bracketed paste
  bool input_off = false;

  bool operator==(const PaneObservation&) const = default;
};

// Why output that arrived cannot be used.
struct ProbeFault {
  struct FieldCount {
    std::size_t found = 0;
    bool operator==(const FieldCount&) const = default;
  };
  struct PaneMismatch {
    std::string expected;
    std::string got;
    bool operator==(const PaneMismatch&) const = default;
  };
  struct BadNumber {
    std::string_view field;  // one of the fixed field names, e.g. "cursor_x"
    bool operator==(const BadNumber&) const = default;
  };
  struct PaneDead {
    bool operator==(const PaneDead&) const = default;
  };
  // A text field holds an escape no tmux release prints.
  struct BadEscape {
    bool operator==(const BadEscape&) const = default;
  };
  // Another tmux server answered than the one the session was listed from.
  struct ServerMismatch {
    bool operator==(const ServerMismatch&) const = default;
  };

  std::variant<FieldCount, PaneMismatch, BadNumber, PaneDead, BadEscape, ServerMismatch> value;

  bool operator==(const ProbeFault&) const = default;
};

struct ProbeReading {
  struct Observed {
    PaneObservation observation;
    bool operator==(const Observed&) const = default;
  };
  struct Invalid {
    ProbeFault fault;
    bool operator==(const Invalid&) const = default;
  };
  // No usable output: `output_present` is false when there was none at all (the
  // command failed or timed out, or there was no target), true when the output was
  // not exactly one line.
  struct Unavailable {
    bool output_present = false;
    bool operator==(const Unavailable&) const = default;
  };

  std::variant<Observed, Invalid, Unavailable> value;

  const PaneObservation* observation() const;
  bool operator==(const ProbeReading&) const = default;
};

// Reads the probe output (none when the probe produced no output) for the pane that
// was asked for. Never fails: every defect of the output is a reading.
ProbeReading read_pane_probe(std::string_view expected_pane_id,
                             const std::optional<std::string>& output);

// The probe output with an empty bracketed-paste field (the sixth) replaced by "0", for a
// tmux that does not report the flag.
std::string fill_unobserved_bracket_flag(std::string_view output);

// One optional "+" and one or more decimal digits, at most 4294967295; nothing else.
std::optional<std::uint32_t> parse_probe_number(std::string_view text);

}  // namespace tarnwick::core
