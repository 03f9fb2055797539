/*
 * Turns a blocker's number into the two texts shown for it, the reason and the remedy, by position
 * in two parallel tables of 15 entries. The free functions and the SessionBlocker methods share
 * index_of, which checks the range and shifts the number to a table position. Ordinal 0 has no
 * table entry, so the methods answer it from a separate pair of texts before any lookup. Equality
 * of session blockers is decided here too, since the detail byte matters for some ordinals only.
 */
#include "core/model/registry/capability_blocker.hpp"

#include <array>

#include "support/fatal.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kCopyYourself =
    "Copy the path and paste it yourself, or pick a target Tarnwick can act on.";
constexpr std::string_view kGhosttyRemedy =
    "Use the matching tmux row if available, or copy the path and paste it yourself. For "
    "direct delivery, use a Ghostty version with a compatible native API.";
constexpr std::string_view kGrantPermission =
    "Grant this terminal's permission in System Settings, then try again.";

// Indexed by the blocker's value minus one.
constexpr std::array<std::string_view, 15> kSentences = {
    "Tarnwick can see this terminal but cannot act on it. Copying the path still works.",
    "This terminal has no way to leave text on the input line without running it, so "
    "Tarnwick will not put text there. Copying the path still works.",
    "Tarnwick cannot tell what this terminal would do with the text, so it sends neither the "
    "text nor Enter. Copying the path still works.",
    "This Ghostty installation does not expose the pane process information Tarnwick needs "
    "for direct delivery. Copying the path still works.",
    "Tarnwick could not confirm a compatible Ghostty API for direct delivery. Copying the path "
    "still works.",
    "Tarnwick cannot read this terminal back, so it cannot confirm what was pasted. Attach "
    "only is available.",
    "Tarnwick has no way into this terminal with the permissions it has. Copying the path "
    "still works.",
    "This terminal offers Tarnwick no way to put text into a session, and no permission "
    "changes that. Copying the path still works.",
    "Tarnwick needs a permission this terminal requires, and it was declined.",
    "Tarnwick has not been granted a permission this terminal requires yet.",
    "Tarnwick cannot find the app this permission is about.",
    "Tarnwick cannot tell which surface this is with certainty, so it will not deliver "
    "anything to it.",
    "This target is not ready to receive input, so Tarnwick is not sending anything to it.",
    "This terminal does not support that step, so Tarnwick stops before it.",
    "Tarnwick cannot bring a remote pane to the front.",
};

// Same order as kSentences: position 5 holds the remedy of NoReadBack, whose value is 6. A new
// blocker needs a row in both tables, a larger size for both and a wider range in index_of. Once
// the size is raised, a forgotten row still compiles and leaves an empty text at the end.
constexpr std::array<std::string_view, 15> kRemedies = {
    kCopyYourself,
    kCopyYourself,
    kCopyYourself,
    kGhosttyRemedy,
    kGhosttyRemedy,
    "Use Attach only, which puts the text in the pane without pressing Enter.",
    kGrantPermission,
    kCopyYourself,
    kGrantPermission,
    kGrantPermission,
    "Install or reopen the app this permission is about, then try again.",
    "Pick the target again from the refreshed list.",
    "Wait for that target to be ready, then try again.",
    "Pick a target Tarnwick can finish this on, or copy the path and paste it yourself.",
    "Open that host's terminal yourself to see the pane.",
};

constexpr std::string_view kUnsupportedSentence =
    "Tarnwick does not support this terminal yet, so it cannot say what it can do here.";
constexpr std::string_view kUnsupportedRemedy =
    "Use a terminal Tarnwick supports, or copy the path and paste it yourself.";

// Maps 1 to position 0 and 15 to position 14. Zero has to be refused before the subtraction, which
// is unsigned and would wrap to a huge index.
std::size_t index_of(std::uint8_t value) {
  if (value < 1 || value > 15) support::fatal("capability blockers are numbered 1 to 15");
  return value - 1u;
}

}  // namespace

std::string_view sentence(CapabilityBlocker blocker) {
  return kSentences[index_of(static_cast<std::uint8_t>(blocker))];
}

std::string_view remedy(CapabilityBlocker blocker) {
  return kRemedies[index_of(static_cast<std::uint8_t>(blocker))];
}

// With ordinal 2, details 0 and 7 compare equal; with ordinal 9, details 2 and 3 do not.
bool SessionBlocker::operator==(const SessionBlocker& other) const {
  if (ordinal != other.ordinal) return false;
  const bool uses_detail = ordinal == 9 || ordinal == 10 || ordinal == 11 || ordinal == 14;
  return !uses_detail || detail == other.detail;
}

// The zero case must be split off first, because index_of treats 0 as a fatal error.
std::string_view SessionBlocker::sentence() const {
  return ordinal == 0 ? kUnsupportedSentence : kSentences[index_of(ordinal)];
}

std::string_view SessionBlocker::remedy() const {
  return ordinal == 0 ? kUnsupportedRemedy : kRemedies[index_of(ordinal)];
}

}  // namespace tarnwick::core
