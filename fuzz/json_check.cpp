/*
 * Parses the input under both duplicate-key policies, compares the two values, then measures the
 * nesting and sends the value through the writer and back. The later steps use the last-wins
 * value, so they also cover texts that the strict policy refuses.
 */
#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace {

using tarnwick::fuzz::broken_promise;
using tarnwick::support::Json;

// Counts a scalar as 0, an empty array as 1 and [[1]] as 2.
std::size_t nesting_of(const Json& value) {
  // Iterative, so that the check itself needs no deep stack.
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> stack{{&value, 0}};
  while (!stack.empty()) {
    // The pair is copied out, because pop_back destroys the element.
    auto [json, depth] = stack.back();
    stack.pop_back();
    if (!json->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const Json& child : *json) stack.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

namespace tarnwick::fuzz {

int check_json(const std::uint8_t* data, std::size_t size) {
  namespace support = tarnwick::support;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  auto strict = support::parse_json(input, support::DuplicateKeys::Refuse);
  auto last_wins = support::parse_json(input, support::DuplicateKeys::LastWins);
  // Strict acceptance must imply last-wins acceptance, not the reverse.
  if (strict && (!last_wins || *last_wins != *strict)) {
    broken_promise("a text without duplicate keys reads the same when the last value wins", input);
  }
  if (!last_wins) return 0;
  if (nesting_of(*last_wins) > support::kMaxJsonDepth) {
    broken_promise("an accepted value nests no deeper than the limit", input);
  }
  const std::string written = support::to_compact_json(*last_wins);
  // Refusing duplicates here also shows that the writer never repeats a key within an object.
  auto again = support::parse_json(written, support::DuplicateKeys::Refuse);
  if (!again) broken_promise("a value written out reads back", written);
  if (*again != *last_wins) broken_promise("a value written out reads back equal", written);
  return 0;
}

}  // namespace tarnwick::fuzz
