/*
 * Builds the name of a paste buffer from a run and a token, and reads the run back out of such a
 * name. The reader takes the numbers off the front one by one, then rebuilds the name with the
 * maker and compares the two. The maker therefore decides which spellings count, and a change to
 * its format needs a matching change in the reader's steps.
 */
#include "src/transports/tmux/act_buffer_name.hpp"

#include <fmt/format.h>

#include <charconv>

namespace tarnwick::transports::tmux {
namespace {

constexpr std::string_view kPrefix = "tarnwick-";
constexpr std::string_view kToken = "-port-request-";
// The longest name the paste accepts (is_generated_buffer_name).
constexpr std::size_t kLongestName = 73;

// The decimal number at the start of `text`, and the rest after it.
template <typename T>
std::optional<std::pair<T, std::string_view>> leading_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports an error when there are no digits or the number does not fit T, so
  // 4294967296 read as a 32-bit pid gives none instead of wrapping.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return std::pair{value, text.substr(static_cast<std::size_t>(end - text.data()))};
}

}  // namespace

std::string act_buffer_name(const platform::ProcessStart& run, std::uint64_t token) {
  if (run.pid_namespace) {
    std::string named = fmt::format("{}{}-{}-{}{}{}", kPrefix, run.pid, run.start_ticks,
                                    *run.pid_namespace, kToken, token);
    // A longer name falls through to the form below, which drops the namespace but keeps the whole
    // token.
    if (named.size() <= kLongestName) return named;
  }
  return fmt::format("{}{}-{}{}{}", kPrefix, run.pid, run.start_ticks, kToken, token);
}

std::optional<platform::ProcessStart> act_buffer_run(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const auto pid = leading_number<std::uint32_t>(name.substr(kPrefix.size()));
  if (!pid || !pid->second.starts_with('-')) return std::nullopt;
  const auto start = leading_number<std::uint64_t>(pid->second.substr(1));
  if (!start) return std::nullopt;
  platform::ProcessStart run{pid->first, start->first, std::nullopt};
  std::string_view rest = start->second;
  // The token's text starts with "-" too, so it is tested first: "-port-request-42" has no
  // namespace, while "-4026531836-port-request-42" has one to take off.
  if (!rest.starts_with(kToken)) {
    const auto pid_namespace =
        rest.starts_with('-') ? leading_number<std::uint64_t>(rest.substr(1)) : std::nullopt;
    if (!pid_namespace) return std::nullopt;
    run.pid_namespace = pid_namespace->first;
    rest = pid_namespace->second;
  }
  if (!rest.starts_with(kToken)) return std::nullopt;
  const auto token = leading_number<std::uint64_t>(rest.substr(kToken.size()));
  if (!token || !token->second.empty()) return std::nullopt;
  // Only the one spelling the lanes make (no leading zeros, no sign) is a run's.
  if (act_buffer_name(run, token->first) != name) return std::nullopt;
  return run;
}

}  // namespace tarnwick::transports::tmux
