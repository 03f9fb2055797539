// Process entry. For now Tarnwick only reports its version.
#include <cstdio>

int main() {
  std::printf("tarnwick %s\n", TARNWICK_VERSION);
  return 0;
}
