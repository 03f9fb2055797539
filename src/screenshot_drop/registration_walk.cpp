#include "src/screenshot_drop/registration_walk.hpp"

#include "src/screenshot_drop/screenshot_toasts.hpp"
#include "support/fatal.hpp"
#include "support/rfc3339.hpp"
#include "support/text.hpp"

namespace tarnwick::screenshot_drop {
namespace {

// The failures no other candidate would get past.
bool stops_the_walk(capture_store::ExternalRegistrationError::Kind kind) {
  using Kind = capture_store::ExternalRegistrationError::Kind;
  switch (kind) {
    case Kind::CacheRootInspect:
    case Kind::IdSpaceExhausted:
    case Kind::ClaimTokenSpaceExhausted:
    case Kind::Persist:
    case Kind::Interrupted:
      return true;
    case Kind::NotAbsolute:
    case Kind::PathNotUnicode:
    case Kind::ControlCharacterInPath:
    case Kind::InsideTarnwickCache:
    case Kind::MissingFile:
    case Kind::NotARegularFile:
    case Kind::Inspect:
    case Kind::ChangedDuringRegistration:
      return false;
  }
  return true;
}

}  // namespace

std::optional<core::ToastRequest> RegistrationWalk::refusal_toast(bool screen_reader) const {
  if (std::holds_alternative<Registered>(value)) return std::nullopt;
  if (const auto* unusable = std::get_if<Unusable>(&value)) {
    if (unusable->newest_has_control_character) {
      return screenshot_drop::refusal_toast(
          "The most recent screenshot's name holds a control character, such as a line break, "
          "that cannot be typed into a terminal.",
          "Rename the screenshot without it, then try Drop Latest Screenshot again.",
          screen_reader);
    }
    return screenshot_drop::refusal_toast(
        "Tarnwick could not use the most recent screenshot.",
        "Try Drop Latest Screenshot again, or take a new screenshot.", screen_reader);
  }
  return failure_toast("Tarnwick found a screenshot but could not save its reference.",
                       "Restart Tarnwick. If it continues, check disk space and "
                       "application-support permissions.");
}

RegistrationWalk register_first_usable(
    capture_store::CaptureStore& store, support::BlockingPool& pool,
    const std::vector<screenshot_discovery::ScreenshotCandidate>& candidates) {
  std::uint64_t skipped = 0;
  bool newest_has_control_character = false;
  for (const screenshot_discovery::ScreenshotCandidate& candidate : candidates) {
    const std::string& path = candidate.path.native();
    if (!support::is_valid_utf8(path)) {
      ++skipped;
      support::diag("skipping a screenshot whose path is not valid UTF-8");
      continue;
    }
    auto registered =
        store.register_external(pool, path, support::format_rfc3339_local(candidate.created));
    if (registered) return RegistrationWalk{RegistrationWalk::Registered{std::move(*registered)}};
    if (stops_the_walk(registered.error().kind)) {
      return RegistrationWalk{RegistrationWalk::StoreFailure{std::move(registered.error())}};
    }
    if (skipped == 0) {
      newest_has_control_character =
          registered.error().kind ==
          capture_store::ExternalRegistrationError::Kind::ControlCharacterInPath;
    }
    ++skipped;
    support::diag("a screenshot could not be registered, trying the next: " +
                  registered.error().message());
  }
  return RegistrationWalk{RegistrationWalk::Unusable{skipped, newest_has_control_character}};
}

}  // namespace tarnwick::screenshot_drop
