#include "src/screenshot_drop/registration_walk.hpp"

#include "src/screenshot_drop/screenshot_toasts.hpp"
#include "support/fatal.hpp"
#include "support/rfc3339.hpp"
#include "support/text.hpp"

namespace tarnwick::screenshot_drop {
namespace {

using Kind = capture_store::ExternalRegistrationError::Kind;

// The failures that are the store's or the system's, not the screenshot's.
bool is_store_failure(Kind kind) {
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
    case Kind::Unreachable:
    case Kind::ChangedDuringRegistration:
      return false;
  }
  return true;
}

}  // namespace

std::optional<core::ToastRequest> RegistrationWalk::refusal_toast(bool screen_reader) const {
  if (std::holds_alternative<Registered>(value)) return std::nullopt;
  if (const auto* unusable = std::get_if<Unusable>(&value)) {
    // A name the user can mend is named; any other refusal leaves a new screenshot or
    // another try.
    switch (unusable->error.kind) {
      case Kind::ControlCharacterInPath:
        return screenshot_drop::refusal_toast(
            "The most recent screenshot's name holds a control character, such as a line "
            "break, that cannot be typed into a terminal.",
            "Rename the screenshot without it, then try Drop Latest Screenshot again.",
            screen_reader);
      case Kind::PathNotUnicode:
        return screenshot_drop::refusal_toast(
            "The most recent screenshot's path is not valid UTF-8 text, so it cannot be typed "
            "into a terminal.",
            "Rename the screenshot or its folder, then try Drop Latest Screenshot again.",
            screen_reader);
      case Kind::Unreachable:
        return screenshot_drop::refusal_toast(
            "The most recent screenshot did not answer in time.",
            "The pictures folder may be on a disk or network share that is not answering. Try "
            "again in a moment.",
            screen_reader);
      default:
        return screenshot_drop::refusal_toast(
            "Tarnwick could not use the most recent screenshot.",
            "Try Drop Latest Screenshot again, or take a new screenshot.", screen_reader);
    }
  }
  // A capture list at its size bound refuses every later screenshot alike: the user
  // frees room in it, and restarting would not help. Deleting Drops takes their references
  // to screenshots out of the list, and Delete All every one; a shorter retention deletes
  // only old files of Tarnwick's own, so it is not offered.
  const auto& failure = std::get<StoreFailure>(value).error;
  if (failure.kind == Kind::Persist &&
      failure.persist.kind == persistence::StorageError::Kind::TooLarge) {
    return failure_toast(
        "Tarnwick found a screenshot but could not save its reference: its list of captures "
        "is as large as it can read back.",
        "Delete older Drops in Recent Drops, or use Delete All there, then try Drop Latest "
        "Screenshot again.");
  }
  return failure_toast("Tarnwick found a screenshot but could not save its reference.",
                       "Restart Tarnwick. If it continues, check disk space and "
                       "application-support permissions.");
}

RegistrationWalk register_newest(
    capture_store::CaptureStore& store, support::BlockingPool& pool,
    const std::vector<screenshot_discovery::ScreenshotCandidate>& candidates) {
  if (candidates.empty()) support::fatal("a registration walk has a candidate to register");
  const screenshot_discovery::ScreenshotCandidate& newest = candidates.front();
  const std::string& path = newest.path.native();
  if (!support::is_valid_utf8(path)) {
    support::diag("the most recent screenshot's path is not valid UTF-8");
    capture_store::ExternalRegistrationError not_unicode;
    not_unicode.kind = Kind::PathNotUnicode;
    return RegistrationWalk{RegistrationWalk::Unusable{std::move(not_unicode)}};
  }
  auto registered =
      store.register_external(pool, path, support::format_rfc3339_local(newest.created));
  if (registered) return RegistrationWalk{RegistrationWalk::Registered{std::move(*registered)}};
  if (is_store_failure(registered.error().kind)) {
    return RegistrationWalk{RegistrationWalk::StoreFailure{std::move(registered.error())}};
  }
  support::diag("the most recent screenshot could not be registered: " +
                registered.error().message());
  return RegistrationWalk{RegistrationWalk::Unusable{std::move(registered.error())}};
}

}  // namespace tarnwick::screenshot_drop
