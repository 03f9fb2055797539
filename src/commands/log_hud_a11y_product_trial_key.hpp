#pragma once
// log_hud_a11y_product_trial_key: a diagnostic line for a key of the accessibility
// product trial, written only while TARNWICK_HUD_A11Y_PRODUCT_TRIAL is set. Immediate;
// answers null.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_log_hud_a11y_product_trial_key(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
