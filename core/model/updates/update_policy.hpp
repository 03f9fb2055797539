#pragma once
// The update policy: when the application checks its update channel, what becomes of
// each check's result, and when an accepted offer may be installed. Held in the core's
// state and changed by the core actor only. It never reads a clock: every instant is
// passed in.
//
// The generation identifies the current check and the offer it produced (the offer id
// the pages carry); every report, commit and release of an older generation is stale.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "support/clock.hpp"

namespace tarnwick::core::updater {

// A check starts at most once per period, measured on the wall clock from the start of
// the previous one.
inline constexpr std::chrono::seconds kCheckPeriod{86'400};

// A failure text is recorded with at most this many Unicode scalar values.
inline constexpr std::size_t kProblemTextLimit = 512;

// Where the update cycle stands.
struct Idle {
  bool operator==(const Idle&) const = default;
};
// A check of the current generation was handed out; its report is awaited.
struct Checking {
  bool operator==(const Checking&) const = default;
};
// The last check found a newer build; a check may still start when due.
struct Offer {
  std::string version;
  bool operator==(const Offer&) const = default;
};
// The user accepted the offer; the next poll hands out the installation.
struct InstallRequested {
  bool operator==(const InstallRequested&) const = default;
};
struct Installing {
  bool operator==(const Installing&) const = default;
};
// The installer committed; the application is about to be replaced and restarted.
struct Committed {
  bool operator==(const Committed&) const = default;
};

using PolicyState = std::variant<Idle, Checking, Offer, InstallRequested, Installing, Committed>;

// What a poll hands the update driver.
struct Work {
  enum class Kind { Check, Install };
  Kind kind;
  std::uint64_t generation;

  bool operator==(const Work&) const = default;
};

// The outcome of one check.
struct Available {
  std::string version;
};
struct UpToDate {};
struct Failed {
  std::string text;
};
using Report = std::variant<Available, UpToDate, Failed>;

struct Policy {
  PolicyState state = Idle{};
  std::optional<support::WallInstant> next_check;  // none: due at once
  std::optional<support::WallInstant> last_poll;
  std::uint64_t generation = 0;
  std::optional<bool> enabled;  // the automatic-update setting as last configured

  // Applies the automatic-update setting. A changed value (or the first one) starts a
  // new generation in Idle with a check due at once, unless an update is committed.
  void configure(bool enabled_now);

  // Hands out the installation the user accepted, or a check when one is due.
  std::optional<Work> poll(support::WallInstant now);

  // Applies a check's outcome; returns the update problem to record for a failure.
  std::optional<std::string> report(std::uint64_t of_generation, Report outcome);

  // The user's answer to the offer: install, or later. True when accepted.
  bool action(std::uint64_t offer_id, bool install);

  // The installer is about to replace the application. True when committed.
  bool commit(std::uint64_t of_generation);

  // An installation (or an expired offer) of the current generation gave up: back to
  // Idle from any state. True when the generation was current.
  bool release(std::uint64_t of_generation);

  // The offer toast was dismissed: drops a standing offer as Later would. True when it
  // did.
  bool dismiss_offer();
};

}  // namespace tarnwick::core::updater
