/*
 * Starts from the application's own environment and swaps in a clock, waits and program runners
 * that all stretch time by one factor.
 */
#include "tests/whole_drop/slowed_application.hpp"

#include <memory>

#include "src/transports/ssh/reading_config.hpp"
#include "tests/whole_drop/slowed_clock.hpp"
#include "tests/whole_drop/slowed_waits.hpp"

namespace tarnwick::whole_drop {

shell::SetupEnvironment slowed_application(int factor) {
  auto environment = shell::SetupEnvironment::for_application();
  // One clock serves both: the waits convert instants back through its origin, and a second
  // SlowedClock would have a different origin.
  auto clock = std::make_shared<SlowedClock>(factor);
  environment.clock = clock;
  environment.waits = std::make_shared<SlowedWaits>(clock);
  environment.run = clock->runner();
  const auto ssh_config = transports::ssh::developer_ssh_config();
  environment.ssh = transports::ssh::reading_config(clock->ssh_runner(), ssh_config);
  environment.ssh_input = transports::ssh::reading_config(clock->ssh_input_runner(), ssh_config);
  return environment;
}

}  // namespace tarnwick::whole_drop
