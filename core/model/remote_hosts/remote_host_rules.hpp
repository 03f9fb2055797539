#pragma once
// The rules a new SSH host must pass before it joins the list. The add request calls
// them in this order and stops at the first refusal: validate_alias, normalize_label,
// admit.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/core_error.hpp"
#include "core/model/remote_hosts/remote_host.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

inline constexpr std::size_t kMaxRemoteHosts = 32;
inline constexpr std::size_t kMaxAliasBytes = 255;
inline constexpr std::size_t kMaxLabelScalars = 64;

// The alias unchanged (never trimmed), or the refusal of the first rule it breaks.
support::Result<std::string, CoreError> validate_alias(std::string_view alias);
// The label to store: trimmed, none when blank; or a refusal.
support::Result<std::optional<std::string>, CoreError> normalize_label(
    const std::optional<std::string>& label);
// Whether a host with this alias may be appended: duplicates are refused before the limit.
support::Result<void, CoreError> admit(const std::vector<RemoteHostConfig>& hosts,
                                       std::string_view alias);
// The refusal for an alias that is not (or no longer) in the list.
CoreError unknown_host();

}  // namespace tarnwick::core
