// Prints how many CPUs this process may keep busy (tests/whole_drop/usable_cpus.hpp), for
// the browser tests' busy loops.
#include <cstdio>

#include "tests/whole_drop/usable_cpus.hpp"

int main() { std::printf("%zu\n", tarnwick::whole_drop::usable_cpu_count()); }
