#pragma once
// Checks an inventory against the system's limits and turns each listed terminal into
// a session fact, with display labels for its window and tab. Every lane calls it on
// the bytes of a successful scan, probe or act read; a failure means the read observed
// nothing usable, and no fact at all is returned.
//
// Threading: a pure function (no I/O, no clock).

#include <string>
#include <string_view>
#include <vector>

#include "core/model/sessions/ghostty_observation.hpp"
#include "core/model/sessions/ghostty_session_fact.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::ghostty {

// The most bytes an inventory may have.
inline constexpr std::size_t kInventoryBound = 4'194'304;
// The most terminals an inventory may list.
inline constexpr std::size_t kInventoryTerminals = 256;

// Whether `id` has Ghostty's terminal-id form: 36 characters, '-' at 8, 13, 18 and 23,
// an ASCII hexadecimal digit of either case everywhere else.
bool is_terminal_id(std::string_view id);

// The facts in the inventory's order, or one of the six failure texts.
support::Result<std::vector<core::GhosttySessionFact>, std::string> parse_inventory(
    std::string_view bytes, const core::GhosttyObservation& observation);

}  // namespace tarnwick::transports::ghostty
