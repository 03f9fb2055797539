#pragma once
// A program version as major.minor.patch, compared in that order. A plain value.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::agents {

struct SemanticVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  // "2.1.119" and "2.1.119-beta.2" give 2.1.119 (the patch is the leading digits of the
  // third part); "2.1" and "2.x.5" give none. Blanks around the text are ignored.
  static std::optional<SemanticVersion> parse(std::string_view text);

  auto operator<=>(const SemanticVersion&) const = default;
};

}  // namespace tarnwick::agents
