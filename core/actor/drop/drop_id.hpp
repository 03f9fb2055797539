#pragma once
// The identity of one Drop: a number from a strictly increasing counter, shown as
// "drop-" and the number.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/counter.hpp"

namespace tarnwick::core {

struct DropId {
  std::uint64_t value = 0;

  std::string display() const { return "drop-" + std::to_string(value); }
  bool operator==(const DropId&) const = default;

  // The id shown as `text` ("drop-" and a decimal number); none for any other text.
  static std::optional<DropId> parse(std::string_view text) {
    constexpr std::string_view kPrefix = "drop-";
    if (!text.starts_with(kPrefix)) return std::nullopt;
    const std::string_view digits = text.substr(kPrefix.size());
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    return DropId{value};
  }
};

// Hands out the ids; running out stops the program.
class DropIds {
 public:
  explicit DropIds(std::uint64_t last_issued = 0)
      : counter_("drop id overflow: the id namespace is strictly monotonic (VU-5)", last_issued) {}

  DropId next() { return DropId{counter_.next()}; }

 private:
  support::StrictCounter counter_;
};

}  // namespace tarnwick::core
