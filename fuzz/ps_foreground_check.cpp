/*
 * Reads the input as ps output for "claude" and checks the result's range, then the two cases that
 * must give Unknown: no output and blank output.
 */
#include "core/actor/drop/foreground_reading.hpp"
#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"

namespace tarnwick::fuzz {

int check_ps_foreground(const std::uint8_t* data, std::size_t size) {
  using tarnwick::core::ForegroundReading;
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  auto reading = tarnwick::core::read_foreground_state(std::string(input), "claude");
  // Unknown has to stay the largest enumerator, since a greater value aborts here.
  if (static_cast<int>(reading) > static_cast<int>(ForegroundReading::Unknown)) {
    broken_promise("the reading is one of its values", input);
  }
  if (tarnwick::core::read_foreground_state(std::nullopt, "claude") != ForegroundReading::Unknown) {
    broken_promise("no output reads as Unknown", input);
  }
  // Empty input counts as blank too, because the search finds nothing.
  if (input.find_first_not_of(" \t\r\n") == std::string_view::npos &&
      reading != ForegroundReading::Unknown) {
    broken_promise("blank output reads as Unknown", input);
  }
  return 0;
}

}  // namespace tarnwick::fuzz
