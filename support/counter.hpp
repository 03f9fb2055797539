#pragma once
// Identifiers that must never repeat come from a StrictCounter; numbers that cross
// between types go through the saturating helpers.

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::support {

// Hands out 1, 2, 3, ... (or start + 1, start + 2, ...). Reaching the largest u64 would
// mean repeating a value, so the counter stops the program with its invariant message.
class StrictCounter {
 public:
  // `invariant` says what breaks if the counter ran out, for example
  // "snapshot revisions must strictly increase".
  explicit StrictCounter(std::string invariant, std::uint64_t last_issued = 0);

  std::uint64_t next();
  std::uint64_t last_issued() const { return last_; }

 private:
  std::string invariant_;
  std::uint64_t last_;
};

// For counters kept as a plain field whose next value is the one to hand out: returns
// `counter` and raises it. The largest u64 is never handed out, so the counter cannot
// wrap; reaching it stops the program with `invariant`.
std::uint64_t take_next(std::uint64_t& counter, std::string_view invariant);

// Converts an integer to another integer type, clamping to the target's range.
template <std::integral To, std::integral From>
constexpr To saturating_cast(From value) {
  if (std::cmp_less(value, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(value, std::numeric_limits<To>::max()))
    return std::numeric_limits<To>::max();
  return static_cast<To>(value);
}

// a + b for unsigned values, stopping at the type's maximum.
template <std::unsigned_integral T>
constexpr T saturating_add(T a, T b) {
  T sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<T>::max() : sum;
}

}  // namespace tarnwick::support
