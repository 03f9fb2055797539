/*
 * Takes a key name from the page and, when the trial's environment variable is present, writes it
 * to the HUD log, giving the same null answer either way.
 */
#include "src/commands/log_hud_a11y_product_trial_key.hpp"

#include <cstdlib>

#include "src/windows/hud_log.hpp"
#include "support/json.hpp"

namespace tarnwick::commands {

void register_log_hud_a11y_product_trial_key(shell::CommandBodies& bodies) {
  bodies.add(
      "log_hud_a11y_product_trial_key", shell::CommandKind::Immediate,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(std::string key, input.args.required<std::string>("key"));
        return [key = std::move(key)] {
          // Looked up on each call, and only presence counts: an empty value or 0 turns the line
          // on too. Invalid UTF-8 in the key is replaced in the dump, which would otherwise throw.
          if (std::getenv("TARNWICK_HUD_A11Y_PRODUCT_TRIAL") != nullptr) {
            // Quoted and escaped, so that any key stays on its one line.
            windows::hud_window::log("product a11y trial key arrived: " +
                                     support::Json(key).dump(-1, ' ', false,
                                                             support::Json::error_handler_t::replace));
          }
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
