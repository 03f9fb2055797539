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
  if (std::holds_alternative<Unusable>(value)) {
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
    ++skipped;
    support::diag("a screenshot could not be registered, trying the next: " +
                  registered.error().message());
  }
  return RegistrationWalk{RegistrationWalk::Unusable{skipped}};
}

}  // namespace tarnwick::screenshot_drop
