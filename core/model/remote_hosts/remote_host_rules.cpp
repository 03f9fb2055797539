/*
 * Checks an SSH alias, an optional label and the room left in the host list, and answers with a
 * value to keep or with a refusal holding a message and a piece of advice. Each function tests one
 * rule at a time and returns at the first broken one, so the order of the tests decides which
 * message the user sees. The host list is only read here.
 */
#include "core/model/remote_hosts/remote_host_rules.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kAliasAction =
    "Use a Host alias exactly as it appears in your ~/.ssh/config.";

bool has_control(std::string_view text) {
  auto scalars = support::decode_utf8(text);
  return std::any_of(scalars.begin(), scalars.end(), support::is_control);
}

}  // namespace

support::Result<std::string, CoreError> validate_alias(std::string_view alias) {
  if (alias.empty()) return support::unexpected(refused("Enter an SSH host alias.", kAliasAction));
  // Counts bytes, so 100 characters of three bytes each make 300 and are refused. Standing before
  // the decoding, this test also keeps the scan below to 255 bytes at most.
  if (alias.size() > kMaxAliasBytes) {
    return support::unexpected(refused("Use an alias of 255 bytes or less.", kAliasAction));
  }
  // ssh reads an argument that begins with - as an option, not as a host. Calling front() needs
  // the empty alias to be refused first.
  if (alias.front() == '-') {
    return support::unexpected(refused("An alias cannot start with -.", kAliasAction));
  }
  auto scalars = support::decode_utf8(alias);
  bool unusable = std::any_of(scalars.begin(), scalars.end(), [](char32_t c) {
    return support::is_white_space(c) || support::is_control(c);
  });
  if (unusable) {
    return support::unexpected(
        refused("An alias cannot contain spaces or control characters.", kAliasAction));
  }
  return std::string(alias);
}

support::Result<std::optional<std::string>, CoreError> normalize_label(
    const std::optional<std::string>& label) {
  if (!label) return std::optional<std::string>();
  // The later tests see only the trimmed text, so a tab at either end is dropped while one between
  // two letters is refused.
  std::string_view trimmed = support::trim_white_space(*label);
  if (trimmed.empty()) return std::optional<std::string>();
  if (support::scalar_count(trimmed) > kMaxLabelScalars) {
    return support::unexpected(refused("Use a label of 64 characters or less.",
                                       "Shorten the label, or leave it empty to show the alias."));
  }
  if (has_control(trimmed)) {
    return support::unexpected(
        refused("A label cannot contain control characters.", "Type the label on one line."));
  }
  return std::optional<std::string>(std::string(trimmed));
}

support::Result<void, CoreError> admit(const std::vector<RemoteHostConfig>& hosts,
                                       std::string_view alias) {
  bool listed = std::any_of(hosts.begin(), hosts.end(),
                            [&](const RemoteHostConfig& host) { return host.alias == alias; });
  if (listed) {
    return support::unexpected(refused("This alias is already in the list.",
                                       "Check the existing row instead of adding it again."));
  }
  // With 31 hosts listed one more is admitted, which makes 32; from then on a new alias is
  // refused.
  if (hosts.size() >= kMaxRemoteHosts) {
    return support::unexpected(refused("Remove a host before adding another (limit 32).",
                                       "Remove a host you no longer use, then add this one."));
  }
  return {};
}

CoreError unknown_host() {
  return refused("This SSH host is no longer in the list.",
                 "Add the host again if you still want to use it.");
}

}  // namespace tarnwick::core
