#pragma once
// Registering the most recent screenshot as an External capture. Only the newest
// candidate is tried: a user who just took a screenshot gets that one or is told why
// not, and an older screenshot is never dropped in its place. A candidate the store
// cannot take is Unusable, with the store's reason; a store or system failure is a
// StoreFailure.
//
// Threading: blocks the calling thread on the blocking pool; no lock held.

#include <optional>
#include <variant>
#include <vector>

#include "core/actor/notices/toasts.hpp"
#include "src/capture_store/capture_store.hpp"
#include "src/screenshot_discovery/screenshot_candidate.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::screenshot_drop {

struct RegistrationWalk {
  struct Registered {
    capture_store::RegisteredExternal screenshot;
  };
  // The most recent screenshot cannot be used; `error` says why (PathNotUnicode for a
  // path that is not valid UTF-8, which is never handed to the store).
  struct Unusable {
    capture_store::ExternalRegistrationError error;
  };
  struct StoreFailure {
    capture_store::ExternalRegistrationError error;
  };
  std::variant<Registered, Unusable, StoreFailure> value;

  // What the user is told when the walk registered nothing; none when it did.
  std::optional<core::ToastRequest> refusal_toast(bool screen_reader) const;
};

// The first of `candidates` (newest first, never empty). The registration is made with
// the candidate's time in local time, so that the same screenshot registered twice finds
// the same record.
RegistrationWalk register_newest(
    capture_store::CaptureStore& store, support::BlockingPool& pool,
    const std::vector<screenshot_discovery::ScreenshotCandidate>& candidates);

}  // namespace tarnwick::screenshot_drop
