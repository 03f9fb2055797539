/*
 * Turns the JSON printed by a child process into a list of reserved chords. The read finds the
 * home folder, runs the converter under a deadline and hands its output to the parser, which
 * interprets each list member and then adds defaults for known ids the list leaves out. Trouble
 * with the document as a whole gives the unknown state, whereas a single bad entry is merely
 * dropped, so it does not cost the rest of the list.
 */
#include "src/shortcuts/read_reserved_state.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "support/json_parse.hpp"

namespace tarnwick::shortcuts {
namespace {

// A decimal id that fits 32 bits, with at most one leading "+".
std::optional<std::uint32_t> hot_key_id(std::string_view key) {
  // from_chars takes no plus sign, so one is removed here. In "++28" the second plus remains and
  // fails the digit check.
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
  // Digits alone can still overflow: "4294967295" is the largest id accepted, while "4294967296"
  // gives a range error.
  if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return id;
}

// A JSON integer that is not negative; fractions such as 1.0 are no integers.
std::optional<std::uint64_t> non_negative_integer(const support::Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // The sign is checked before the cast, since -1 cast to unsigned would become a huge number and
  // count as enabled.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

bool is_enabled(const support::Json& entry) {
  const auto found = entry.find("enabled");
  if (found == entry.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  // A count works like a boolean: 1 is on and 0 is off. 1.0 and the text "true" are no integers,
  // so they are off as well.
  const auto count = non_negative_integer(*found);
  return count && *count > 0;
}

std::optional<MacChord> standard_chord(const support::Json& entry) {
  const auto value = entry.find("value");
  if (value == entry.end() || !value->is_object()) return std::nullopt;
  const auto type = value->find("type");
  if (type == value->end() || !type->is_string() || type->get<std::string>() != "standard") {
    return std::nullopt;
  }
  const auto parameters = value->find("parameters");
  if (parameters == value->end() || !parameters->is_array() || parameters->size() != 3) {
    return std::nullopt;
  }
  std::vector<std::uint64_t> numbers;
  for (const auto& parameter : *parameters) {
    // A negative or fractional number in any position voids the chord, even in the first, whose
    // value is otherwise ignored.
    const auto number = non_negative_integer(parameter);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // The first parameter is the character the key types, which says nothing of the chord.
  if (numbers[1] > kMaxKeyCode || numbers[2] > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  // The range checks above keep both casts lossless. The order is swapped on the way:
  // [52,21,1572864] becomes flags 1572864 with key code 21.
  return MacChord{static_cast<std::uint32_t>(numbers[2]), static_cast<std::uint16_t>(numbers[1])};
}

}  // namespace

std::optional<std::string> home_from_environment() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::string(home);
}

ReservedState read_reserved_state(const ReservedStateSource& source) {
  // An empty `home` function counts as no home, because calling it would throw. Without a home no
  // child is started.
  const std::optional<std::string> home = source.home ? source.home() : std::nullopt;
  if (!home) return ReservedState::unknown();
  const std::string plist = (std::filesystem::path(*home) / kSymbolicHotKeysFile).string();
  const exec::Bounded ran = source.run(source.plutil, {"-convert", "json", "-o", "-", plist},
                                       std::nullopt, kPlutilDeadline);
  // A successful exit is not enough: the list may be printed in full and still be discarded when
  // something was abandoned.
  if (!ran.succeeded() || !ran.abandoned.empty()) return ReservedState::unknown();
  return reserved_state_from_plutil_output(ran.stdout);
}

ReservedState reserved_state_from_plutil_output(std::string_view output) {
  auto parsed = support::parse_json(output);
  if (!parsed || !parsed->is_object()) return ReservedState::unknown();
  const auto list = parsed->find("AppleSymbolicHotKeys");
  if (list == parsed->end() || !list->is_object()) return ReservedState::unknown();
  std::vector<ReservedChord> chords;
  for (const auto& [key, entry] : list->items()) {
    if (auto chord = interpret_symbolic_hotkeys(key, entry)) chords.push_back(std::move(*chord));
  }
  // An entry for a known id, even a disabled or malformed one, is the user's word on it.
  for (const KnownHotKey& known : known_hot_keys()) {
    if (known.default_chord && !list->contains(std::to_string(known.id))) {
      chords.push_back(ReservedChord{known.id, std::string(known.name), *known.default_chord,
                                     ReservedSource::AssumedDefault});
    }
  }
  // Observed chords come first in the vector and defaults last; known() then brings them into id
  // order.
  return ReservedState::known(std::move(chords));
}

std::optional<ReservedChord> interpret_symbolic_hotkeys(std::string_view key,
                                                        const support::Json& value) {
  const auto id = hot_key_id(key);
  if (!id || !value.is_object() || !is_enabled(value)) return std::nullopt;
  const auto chord = standard_chord(value);
  if (!chord) return std::nullopt;
  return ReservedChord{*id, hot_key_name(*id), *chord, ReservedSource::Observed};
}

}  // namespace tarnwick::shortcuts
