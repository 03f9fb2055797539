// A stand-in for an agent program (claude, codex, grok, opencode), for ps or for ssh in
// tests: a test copies it under the program's name, and the copy answers from files
// beside itself, named after the path it was started as:
//   NAME.stdout  written to standard output (nothing when there is none)
//   NAME.echo    present: then echoes each line it reads, as cat does, until the input ends
//   NAME.sleep   seconds to wait before exiting (none: exit at once)
//   NAME.exit    the exit code (0 when there is none)
// When the folder is writable it first writes its pid to NAME.pid, so that a test knows
// the copy is running under its own name.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string beside(const std::string& self, const char* suffix) {
  std::ifstream in(self + suffix, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int, char** argv) {
  const std::string self = argv[0];
  {
    std::string partial = self + ".pid.partial";
    std::ofstream(partial) << ::getpid();
    std::rename(partial.c_str(), (self + ".pid").c_str());
  }
  std::cout << beside(self, ".stdout") << std::flush;
  if (std::ifstream(self + ".echo")) {
    for (std::string line; std::getline(std::cin, line);) std::cout << line << '\n' << std::flush;
  }
  if (std::string sleep = beside(self, ".sleep"); !sleep.empty()) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(sleep)));
  }
  std::string code = beside(self, ".exit");
  return code.empty() ? 0 : std::stoi(code);
}
