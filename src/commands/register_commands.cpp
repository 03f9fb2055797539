// The registration of every command body, one line per command file, in the order of
// the command table (src/shell/command_table.cpp). A name of the table without a body
// here is not handled: the page gets the shell's unknown-command error.
#include "src/commands/get_diagnostic_log_location.hpp"
#include "src/commands/get_open_at_login.hpp"
#include "src/commands/get_telemetry_disclosure.hpp"
#include "src/commands/open_donation_page.hpp"
#include "src/commands/open_feedback_mail.hpp"
#include "src/commands/open_login_items_settings.hpp"
#include "src/commands/reveal_diagnostic_logs.hpp"
#include "src/commands/set_open_at_login.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/telemetry/build_usage_service.hpp"

namespace tarnwick::shell {

void register_commands(CommandBodies& bodies) {
  commands::register_get_telemetry_disclosure(bodies, telemetry::build_usage_service());
  commands::register_open_donation_page(bodies);
  commands::register_open_feedback_mail(bodies);
  commands::register_get_open_at_login(bodies);
  commands::register_set_open_at_login(bodies);
  commands::register_open_login_items_settings(bodies);
  commands::register_reveal_diagnostic_logs(bodies);
  commands::register_get_diagnostic_log_location(bodies);
}

}  // namespace tarnwick::shell
