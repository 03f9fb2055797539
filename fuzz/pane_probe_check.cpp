/*
 * Gives the same bytes to two readers in turn: first as a whole probe output for pane "%1", then
 * as a single probe number.
 */
#include "core/actor/drop/pane_probe.hpp"
#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"

namespace tarnwick::fuzz {

int check_pane_probe(const std::uint8_t* data, std::size_t size) {
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  auto reading = tarnwick::core::read_pane_probe("%1", std::string(input));
  if (const auto* observation = reading.observation(); observation) {
    if (observation->pane_id != "%1") broken_promise("an observation is of the pane asked", input);
  }
  auto number = tarnwick::core::parse_probe_number(input);
  // Only accepted numbers are judged. "+12" leaves "12" and passes, while a lone "+" leaves
  // nothing and would abort.
  if (number) {
    std::string_view digits = input.starts_with('+') ? input.substr(1) : input;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      broken_promise("a probe number is an optional sign and digits only", input);
    }
  }
  return 0;
}

}  // namespace tarnwick::fuzz
