#pragma once
// Who is on the other end of a cmux socket: the peer's process name and program, and
// whether they are the cmux application itself (not one of its helper processes, not
// some other program listening at the path).
//
// Threading: process_name_and_exe reads the process table for one pid and blocks
// briefly; process_looks_like_cmux is pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::transports::cmux {

struct PeerProcess {
  std::string name;                       // empty when the process is unknown
  std::optional<std::string> executable;  // the program's path, when the system says

  bool operator==(const PeerProcess&) const = default;
};

PeerProcess process_name_and_exe(std::int32_t pid);

// Neither name nor path mentions "Helper", and the path ends in
// cmux.app/Contents/MacOS/cmux (empty pieces, as from a doubled slash, do not count).
bool process_looks_like_cmux(std::string_view name, const std::optional<std::string>& executable);

}  // namespace tarnwick::transports::cmux
