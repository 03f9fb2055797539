#pragma once
// The application's environment as the built program has it, on a SlowedClock of
// `factor`: every deadline of the back end and every time-out of the programs it runs,
// locally or over SSH, `factor` times as long. Its ssh reads the configuration the run
// names, as the application's own runners do. Built on the thread that starts the
// application.

#include "src/shell/setup_sequence.hpp"

namespace tarnwick::whole_drop {

shell::SetupEnvironment slowed_application(int factor);

}  // namespace tarnwick::whole_drop
