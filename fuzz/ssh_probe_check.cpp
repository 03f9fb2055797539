/*
 * Feeds one fuzzed text to read_probe_output and reports through broken_promise when the
 * observation or foreground reading breaks a rule; the first byte picks the flags and the rest is
 * the text.
 */
#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "src/transports/ssh/probe_output.hpp"

namespace tarnwick::fuzz {

int check_ssh_probe(const std::uint8_t* data, std::size_t size) {
  namespace ssh = tarnwick::transports::ssh;
  using tarnwick::fuzz::broken_promise;
  // The flags come from data[0], so at least one byte is needed; exactly one byte gives an empty
  // text.
  if (size == 0) return 0;
  // Bits 0 and 1 are independent: a first byte of 2 means unfinished output with bracket_capable
  // set, and higher bits change nothing.
  const bool complete = (data[0] & 1) != 0;
  const bool bracket_capable = (data[0] & 2) != 0;
  const std::string_view input = tarnwick::fuzz::as_text(data + 1, size - 1);
  const ssh::ProbeExpectation expected{
      "%1", "claude", tarnwick::core::ServerInstanceId::parse("4242", "1700000000"),
      bracket_capable};
  auto result = ssh::read_probe_output(input, complete, expected, {});
  const auto* reading = std::get_if<tarnwick::core::ProbeReading>(&result.reading);
  const auto* observation = reading ? reading->observation() : nullptr;
  if (observation && observation->pane_id != "%1") {
    broken_promise("an observation is of the pane asked", input);
  }
  // An observation alone is not enough: with complete false the foreground must still be Unknown.
  if ((!observation || !complete) &&
      result.foreground != tarnwick::core::ForegroundReading::Unknown) {
    broken_promise("the foreground is read only with an observation and a finished ps", input);
  }
  return 0;
}

}  // namespace tarnwick::fuzz
