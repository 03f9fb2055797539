// Process entry: everything happens in the application shell.
#include "src/shell/run.hpp"

int main() { tarnwick::shell::run(); }
