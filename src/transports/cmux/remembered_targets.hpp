#pragma once
// Which cmux application instance served each surface the scans have listed, so that
// an act can tell a surface of the cmux it was scanned in from one a restarted cmux
// shows under the same id. One process-wide list; entries are updated in place and
// never removed while the process runs.
//
// Threading: any thread; the one lock is held only while one entry is read or written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::transports::cmux {

// The cmux process id and its start in whole seconds since 1970.
using AppGeneration = std::pair<std::uint32_t, std::uint64_t>;

struct CmuxTarget {
  std::optional<AppGeneration> generation;
  std::string surface_id;

  bool operator==(const CmuxTarget&) const = default;
};

// Records the surface's generation, replacing the entry of the same surface id.
void remember_target(std::string_view surface_id, std::optional<AppGeneration> generation);

// The generation the last scan saw for the surface; none when no scan listed it (an
// entry whose generation was unknown gives a present, empty answer).
std::optional<std::optional<AppGeneration>> remembered_generation(std::string_view surface_id);

}  // namespace tarnwick::transports::cmux
