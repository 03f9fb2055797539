#include "src/commands/update_settings.hpp"

#include <string>
#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/settings/settings.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_update_settings(shell::CommandBodies& bodies,
                              std::shared_ptr<const support::ClockPort> clock) {
  bodies.add("update_settings", shell::CommandKind::Asynchronous,
             [clock = std::move(clock)](const shell::CommandInput& input)
                 -> support::Result<shell::CommandAction, std::string> {
               TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
               TW_ASSIGN_OR_RETURN(core::Settings settings,
                                   input.args.required_with("settings", core::Settings::from_json));
               // Required here although the core takes a whole record without a list: a page
               // always says what it changed, so that it never undoes another page's change.
               TW_ASSIGN_OR_RETURN(std::vector<std::string> changed_keys,
                                   input.args.required<std::vector<std::string>>("changedKeys"));
               return [core = *core, clock, settings = std::move(settings),
                       changed_keys = std::move(changed_keys), folder = opened_data_folder(input)] {
                 // A save that fails shows as a health entry; a change that cannot be kept at
                 // all, without the data folder, is told to the page too.
                 return kept_reply(
                     core.update_settings_fields(settings, changed_keys, clock->monotonic_now()),
                     core::StoreJobKind::SaveSettings, folder);
               };
             });
}

}  // namespace tarnwick::commands
