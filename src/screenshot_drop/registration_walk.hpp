#pragma once
// Registering the newest usable screenshot: the candidates are tried newest first until
// one registers as an External capture. A candidate the store cannot take is skipped and
// counted; a store or system failure stops the walk, since the next candidate would meet
// it too.
//
// Threading: blocks the calling thread on the blocking pool; no lock held.

#include <cstdint>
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
  // Every candidate was skipped; `count` of them.
  struct Unusable {
    std::uint64_t count = 0;
    // The newest candidate was skipped for a control character in its path, which the
    // user can mend by renaming the file.
    bool newest_has_control_character = false;
  };
  struct StoreFailure {
    capture_store::ExternalRegistrationError error;
  };
  std::variant<Registered, Unusable, StoreFailure> value;

  // What the user is told when the walk registered nothing; none when it did.
  std::optional<core::ToastRequest> refusal_toast(bool screen_reader) const;
};

// The candidates in their order. Each registration is made with the candidate's time in
// local time, so that the same screenshot registered twice finds the same record.
RegistrationWalk register_first_usable(
    capture_store::CaptureStore& store, support::BlockingPool& pool,
    const std::vector<screenshot_discovery::ScreenshotCandidate>& candidates);

}  // namespace tarnwick::screenshot_drop
