#include "src/commands/command_pool.hpp"

namespace tarnwick::commands {

support::BlockingPool& command_pool() {
  // Previews of a Drop's first images are asked together; imports are one at a time.
  static support::BlockingPool pool("tarnwick-files", 3);
  return pool;
}

}  // namespace tarnwick::commands
