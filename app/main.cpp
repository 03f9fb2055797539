// Process entry. For now Tarnwick only reports its version.
#include <cstdio>

#include "src/updater/build_channel.hpp"

int main() {
  // Until the update driver starts here, the process entry keeps a channel build's
  // markers in the executable.
  tarnwick::updater::keep_build_markers();
  std::printf("tarnwick %s\n", TARNWICK_VERSION);
  return 0;
}
