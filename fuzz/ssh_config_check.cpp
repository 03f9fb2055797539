/*
 * Reads the input as configuration output for four wanted keys and checks each pair that comes
 * back. Wanted keys that are missing break no promise.
 */
#include <string_view>
#include <vector>

#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "src/transports/ssh/resolved_config.hpp"
#include "support/text.hpp"

namespace tarnwick::fuzz {

int check_ssh_config(const std::uint8_t* data, std::size_t size) {
  namespace ssh = tarnwick::transports::ssh;
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  const std::vector<std::string_view> wanted = {"hostname", "port", "user", "controlpath"};
  for (const auto& [key, value] : ssh::read_config_values(input, wanted)) {
    if (std::find(wanted.begin(), wanted.end(), key) == wanted.end()) {
      broken_promise("only the keys asked for are read", input);
    }
    // Trimming only takes characters off the ends, so an equal size means there was nothing to
    // trim. An empty value passes as well.
    if (value.find('\n') != std::string::npos || !tarnwick::support::is_valid_utf8(value) ||
        tarnwick::support::trim_white_space(value).size() != value.size()) {
      broken_promise("a value is one trimmed line of valid UTF-8", input);
    }
  }
  return 0;
}

}  // namespace tarnwick::fuzz
