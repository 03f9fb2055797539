#pragma once
// The lines the cmux lanes write, as the shared lanes take them.
//
// Threading: a constant.

#include "src/transports/lane/lane_wording.hpp"

namespace tarnwick::transports::cmux {

inline constexpr lane::LaneWording kCmuxWording{
    core::Transport::Cmux,
    "cmux",
    "a cmux scan did not complete",
    "a cmux act did not finish",
    "a cmux probe did not finish",
    "cmux scan",
    "cmux act",
    "cmux probe",
    "tarnwick-cmux",
    "tarnwick-cxact",
    "tarnwick-cxprob",
};

}  // namespace tarnwick::transports::cmux
