// A program that carries the build markers of the update channel it is linked with, and
// nothing else that looks like one, so that a test can read them back from its file.
#include "src/updater/build_channel.hpp"

int main() {
  tarnwick::updater::keep_build_markers();
  return 0;
}
