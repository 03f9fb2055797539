/*
 * Reads the optional browse id and the managed seat from the input, then records the id on the
 * seat in the returned action.
 */
#include "src/commands/report_browse_seat_blocked.hpp"

#include "src/windows/browse_seat.hpp"

namespace tarnwick::commands {

void register_report_browse_seat_blocked(shell::CommandBodies& bodies) {
  bodies.add(
      "report_browse_seat_blocked", shell::CommandKind::Immediate,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(std::optional<std::string> browse_id,
                            input.args.optional<std::string>("browseId"));
        TW_ASSIGN_OR_RETURN(windows::BrowseSeat * seat, input.state<windows::BrowseSeat>());
        // The seat is held by plain pointer, so the managed object must outlive the action; an
        // empty browse_id is passed on as it is.
        return [seat, browse_id = std::move(browse_id)] {
          seat->set_blocked(browse_id);
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
