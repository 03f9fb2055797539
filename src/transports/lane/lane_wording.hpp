#pragma once
// How one terminal adapter words the lines its lanes write; everything else about the
// lanes is shared (scan_lane.hpp, act_lane.hpp, probe_lane.hpp). `named` gives the
// common wording built from the adapter's name; an adapter with lines of its own
// replaces single fields.
//
// Threading: a plain value; the texts it points to are literals.

#include <string_view>

#include "core/model/sessions/transport.hpp"

namespace tarnwick::transports::lane {

struct LaneWording {
  core::Transport transport;  // the one transport the adapter's scan lane answers
  // "the {adapter} adapter was handed a Ghostty scan request and did not answer it"
  std::string_view adapter;
  // Each followed by ": " and the job's failure.
  std::string_view scan_did_not_complete;  // "an iTerm2 scan did not complete"
  std::string_view act_did_not_finish;     // "an iTerm2 act did not finish"
  std::string_view probe_did_not_finish;   // "an iTerm2 probe did not finish"
  // The report kinds of the "went unanswered" line.
  std::string_view scan_report;   // "iTerm2 scan"
  std::string_view act_report;    // "iTerm2 act"
  std::string_view probe_report;  // "iTerm2 probe"
  // The lanes' thread names, at most 15 bytes.
  std::string_view scan_thread;
  std::string_view act_thread;
  std::string_view probe_thread;
};

}  // namespace tarnwick::transports::lane
