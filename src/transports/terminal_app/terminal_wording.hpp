#pragma once
// The lines the Terminal.app lanes write, as the shared lanes take them. There is no
// probe lane.
//
// Threading: a constant.

#include "src/transports/lane/lane_wording.hpp"

namespace tarnwick::transports::apple_terminal {

inline constexpr lane::LaneWording kTerminalAppWording{
    core::Transport::AppleTerminal,
    "Terminal.app",
    "a Terminal.app scan did not complete",
    "a Terminal.app focus did not finish",
    "",
    "Terminal.app scan",
    "Terminal.app act",
    "",
    "tarnwick-tscan",
    "tarnwick-tact",
    "",
};

}  // namespace tarnwick::transports::apple_terminal
