/*
 * Drives the update cycle from check to offer, accepted install and commit, one call at a time.
 * poll() stamps the work it hands out with the generation, and the caller passes that number back
 * to report(), commit() or release(), where a mismatch changes nothing. Since the methods share
 * plain fields without locking, calls must not overlap.
 */
#include "core/model/updates/update_policy.hpp"

#include <algorithm>
#include <limits>

#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::core::updater {
namespace {

void next_generation(std::uint64_t& generation) {
  if (generation == std::numeric_limits<std::uint64_t>::max()) {
    support::fatal("updater generation overflow");
  }
  ++generation;
}

// The first `limit` Unicode scalar values of the text.
std::string first_scalars(std::string text, std::size_t limit) {
  // The cut is made on decoded values, not bytes, so it can't split a multi-byte character.
  if (support::scalar_count(text) <= limit) return text;
  std::u32string scalars = support::decode_utf8(text);
  scalars.resize(limit);
  return support::encode_utf8(scalars);
}

}  // namespace

void Policy::configure(bool enabled_now) {
  if (enabled == enabled_now) return;
  enabled = enabled_now;
  if (std::holds_alternative<Committed>(state)) return;
  next_generation(generation);
  state = Idle{};
  next_check.reset();
}

std::optional<Work> Policy::poll(support::WallInstant now) {
  // The wall clock went back: a check never lies more than one period ahead of now.
  if (last_poll && now < *last_poll && next_check) {
    // With a check due at T+24h, a poll at T-48h pulls it in to T-24h; without this it would stay
    // three days away.
    next_check = std::min(*next_check, now + kCheckPeriod);
  }
  last_poll = now;

  // This comes before the due test, so an accepted install isn't displaced by a check. Moving to
  // Installing makes the handout happen once.
  if (std::holds_alternative<InstallRequested>(state)) {
    state = Installing{};
    return Work{Work::Kind::Install, generation};
  }
  if (enabled != true) return std::nullopt;
  if (!std::holds_alternative<Idle>(state) && !std::holds_alternative<Offer>(state)) {
    return std::nullopt;
  }
  if (next_check && now < *next_check) return std::nullopt;

  // The new number makes a standing offer's id and any earlier report stale.
  next_generation(generation);
  state = Checking{};
  next_check = now + kCheckPeriod;
  return Work{Work::Kind::Check, generation};
}

std::optional<std::string> Policy::report(std::uint64_t of_generation, Report outcome) {
  if (of_generation != generation || std::holds_alternative<Committed>(state)) {
    return std::nullopt;
  }
  if (std::holds_alternative<UpToDate>(outcome)) {
    if (std::holds_alternative<Checking>(state)) state = Idle{};
    return std::nullopt;
  }
  if (auto* available = std::get_if<Available>(&outcome)) {
    if (std::holds_alternative<Checking>(state)) state = Offer{std::move(available->version)};
    return std::nullopt;
  }
  // A failure counts from any state but Committed, so it also ends an install of this generation.
  state = Idle{};
  return first_scalars(std::move(std::get<Failed>(outcome).text), kProblemTextLimit);
}

bool Policy::action(std::uint64_t offer_id, bool install) {
  if (enabled != true || !std::holds_alternative<Offer>(state) || offer_id != generation) {
    return false;
  }
  if (install) {
    state = InstallRequested{};
  } else {
    state = Idle{};
  }
  return true;
}

bool Policy::commit(std::uint64_t of_generation) {
  if (enabled != true || of_generation != generation ||
      !std::holds_alternative<Installing>(state)) {
    return false;
  }
  state = Committed{};
  return true;
}

bool Policy::release(std::uint64_t of_generation) {
  if (of_generation != generation) return false;
  // next_check is kept, so giving up doesn't bring the next check forward.
  state = Idle{};
  return true;
}

bool Policy::dismiss_offer() {
  if (enabled != true || !std::holds_alternative<Offer>(state)) return false;
  state = Idle{};
  return true;
}

}  // namespace tarnwick::core::updater
