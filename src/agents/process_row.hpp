#pragma once
// One line of the process table as ps prints it. A plain value: copy it freely.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::agents {

struct ProcessRow {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  std::optional<std::uint32_t> pgid;
  std::optional<std::string> stat;  // the state letters
  std::optional<std::string> tty;   // without a leading "/dev/", as in "pts/3"
  std::string command;              // the command line, arguments joined by blanks; never empty

  // The program as started: the command up to its first space (only 0x20, so a path
  // with a tab stays whole), or the whole command.
  std::string_view argv0() const { return std::string_view(command).substr(0, command.find(' ')); }
  // The part of argv0 after its last "/".
  std::string_view argv0_base_name() const {
    std::string_view program = argv0();
    auto slash = program.rfind('/');
    return slash == std::string_view::npos ? program : program.substr(slash + 1);
  }

  bool operator==(const ProcessRow&) const = default;
};

}  // namespace tarnwick::agents
