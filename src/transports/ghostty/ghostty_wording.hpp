#pragma once
// The lines the Ghostty lanes write and the names of their threads, as the shared lanes
// take them.
//
// Threading: a constant.

#include "src/transports/lane/lane_wording.hpp"

namespace tarnwick::transports::ghostty {

inline constexpr lane::LaneWording kGhosttyWording{
    core::Transport::Ghostty,
    "Ghostty",
    "a Ghostty scan did not complete",
    "a Ghostty act did not finish",
    "a Ghostty probe did not finish",
    "Ghostty scan",
    "Ghostty act",
    "Ghostty probe",
    "tarnwick-gscan",
    "tarnwick-gact",
    "tarnwick-gprobe",
};

}  // namespace tarnwick::transports::ghostty
