#pragma once
// The process entry: assembles the window shell (plugins, managed state, the command
// dispatcher and the hooks, in that order), builds the application context on a thread
// with an 8 MiB stack, builds the application (which runs the setup hook on the main
// thread) and hands the main thread to the event loop. Never returns: the process ends
// with the exit code once the exit event has run. A later launch while Tarnwick runs
// prints the running instance's launcher line and exits 0.

#include <functional>
#include <string>

#include "platform/window_shell/shell_builder.hpp"
#include "src/app_context/application_context.hpp"
#include "src/app_context/asset_table.hpp"
#include "src/shell/setup_sequence.hpp"
#include "support/result.hpp"

namespace tarnwick::shell {

using ContextBuilder =
    std::function<support::Result<app_context::ApplicationContext, std::string>()>;

using EnvironmentMaker = std::function<SetupEnvironment()>;

// `assets` is the asset table of the pages embedded in the executable; the context
// builder makes the asset store of it. `environment` makes the setup environment while
// assembling, and its clock serves the commands too (a test program runs the whole
// application on a slowed clock).
[[noreturn]] void run(app_context::AssetTable assets,
                      EnvironmentMaker environment = SetupEnvironment::for_application);

// Registers the plugins, the managed state, the dispatcher and the hooks in order.
void assemble(platform::window_shell::ShellBuilder& builder,
              EnvironmentMaker environment = SetupEnvironment::for_application);

// Runs the builder on a thread with an 8 MiB stack and waits for it. When the builder
// fails, one line goes to standard error and the process exits with status 101.
app_context::ApplicationContext context_on_large_stack(const ContextBuilder& build_context);

// Opens a URL with the user's default program through xdg-open; true when it exited 0.
bool open_with_default_program(std::string_view url);

}  // namespace tarnwick::shell
