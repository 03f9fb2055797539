#pragma once
// The blocking pool of the command layer's file and image work: capture previews,
// exports and imports wait on it, so that the command threads themselves never read a
// file or decode an image. Created on first use, shared for the run; any thread.

#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::commands {

support::BlockingPool& command_pool();

}  // namespace tarnwick::commands
