/*
 * Answers the disclosure text for whichever usage service it was registered with, without asking
 * the core or the application state.
 */
#include "src/commands/get_telemetry_disclosure.hpp"

#include "support/json.hpp"

namespace tarnwick::commands {

void register_get_telemetry_disclosure(shell::CommandBodies& bodies,
                                       std::optional<core::telemetry::UsageService> service) {
  // The service is copied twice, into the registered body and then into each action, so the body
  // can be called again and again.
  bodies.add("get_telemetry_disclosure", shell::CommandKind::Immediate,
             [service = std::move(service)](
                 const shell::CommandInput&) -> support::Result<shell::CommandAction, std::string> {
               return [service] {
                 // Rebuilt on every call: it is small and asked for rarely.
                 return shell::CommandReply::value(core::telemetry::to_json(
                     core::telemetry::TelemetryDisclosure::for_build(service)));
               };
             });
}

}  // namespace tarnwick::commands
