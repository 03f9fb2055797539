/*
 * Runs ssh through the given runner and reduces the configuration it prints to a map of the
 * requested keys. The finished run is classified first, and its standard output is parsed only
 * when no failure came back.
 */
#include "src/transports/ssh/resolved_config.hpp"

#include <algorithm>
#include <chrono>

#include "src/transports/ssh/classify.hpp"
#include "src/transports/ssh/ssh_arguments.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::ssh {

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxConfigBytes = 65536;

}  // namespace

ConfigValues read_config_values(std::string_view output,
                                const std::vector<std::string_view>& wanted) {
  // The limit counts raw bytes and applies before the UTF-8 repair, so a character split by the
  // cut is still decodable afterwards. The views below point into this copy.
  std::string text = support::to_valid_utf8(output.substr(0, kMaxConfigBytes));
  ConfigValues values;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto cut = rest.find('\n');
    std::string_view line = rest.substr(0, cut);
    // A last line without a line feed takes all that is left, which ends the loop.
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::u32string scalars = support::decode_utf8(support::trim_white_space(line));
    auto space = std::find_if(scalars.begin(), scalars.end(), support::is_white_space);
    if (space == scalars.end()) continue;
    std::u32string_view whole(scalars);
    auto key_length = static_cast<std::size_t>(space - scalars.begin());
    std::string key = support::ascii_lowercase(support::encode_utf8(whole.substr(0, key_length)));
    if (std::find(wanted.begin(), wanted.end(), key) == wanted.end()) continue;
    if (values.contains(key)) continue;
    // Skips the one separator found: "port\t2222" gives key length 4 and a value from index 5.
    // Further white space goes in the trim below.
    std::string value = support::encode_utf8(whole.substr(key_length + 1));
    values.emplace(std::move(key), std::string(support::trim_white_space(value)));
  }
  return values;
}

support::Result<ConfigValues, core::RemoteFailureClass> resolve_config(
    const SshRunner& run, const std::optional<std::string>& control_path, std::string_view alias,
    const std::vector<std::string_view>& wanted, const std::atomic<bool>* cancel) {
  exec::Bounded resolved =
      run(std::string(kSshProgram), config_args(control_path, alias), 10s, cancel);
  if (auto failure = classify(resolved, Stage::Config)) return support::unexpected(*failure);
  return read_config_values(resolved.stdout, wanted);
}

}  // namespace tarnwick::transports::ssh
