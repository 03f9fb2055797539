/*
 * Cuts a text at its first two dots and reads the three parts as 32-bit numbers, giving a version
 * only when all three read.
 */
#include "src/agents/semantic_version.hpp"

#include <algorithm>
#include <limits>

#include "core/model/unsigned_decimal.hpp"
#include "support/text.hpp"

namespace tarnwick::agents {

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  text = support::trim_white_space(text);
  auto first_dot = text.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  auto second_dot = text.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return std::nullopt;
  std::string_view third = text.substr(second_dot + 1);
  // Only the first two dots separate parts, so in "2.1.119-beta.2" the third part is "119-beta.2";
  // the scan stops at "-" and leaves 119.
  auto digits_end =
      std::find_if(third.begin(), third.end(), [](char c) { return c < '0' || c > '9'; });
  auto major = core::parse_unsigned_decimal(text.substr(0, first_dot), kMax);
  // The length leaves out both dots: in "2.1.119" they lie at 1 and 3, which gives 3 - 1 - 1 = 1
  // character.
  auto minor =
      core::parse_unsigned_decimal(text.substr(first_dot + 1, second_dot - first_dot - 1), kMax);
  auto patch = core::parse_unsigned_decimal(
      third.substr(0, static_cast<std::size_t>(digits_end - third.begin())), kMax);
  if (!major || !minor || !patch) return std::nullopt;
  return SemanticVersion{static_cast<std::uint32_t>(*major), static_cast<std::uint32_t>(*minor),
                         static_cast<std::uint32_t>(*patch)};
}

}  // namespace tarnwick::agents
