#pragma once
// The lines the iTerm2 lanes write, as the shared lanes take them.
//
// Threading: a constant.

#include "src/transports/lane/lane_wording.hpp"

namespace tarnwick::transports::iterm2 {

inline constexpr lane::LaneWording kIterm2Wording{
    core::Transport::Iterm2,
    "iTerm2",
    "an iTerm2 scan did not complete",
    "an iTerm2 act did not finish",
    "an iTerm2 probe did not finish",
    "iTerm2 scan",
    "iTerm2 act",
    "iTerm2 probe",
    "tarnwick-i2scan",
    "tarnwick-i2act",
    "tarnwick-i2prob",
};

}  // namespace tarnwick::transports::iterm2
