#pragma once
// The start-up storage notices: one desktop notification for each stored document that
// was set aside, could not be read or was corrected at start. An unreadable file is
// announced once: its key stays in the notice log until a start finds every document
// readable. Called from the setup hook on the main thread.

#include <optional>
#include <string>
#include <vector>

#include "core/actor/notices/health_entries.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/persistence/domain_dir.hpp"

namespace tarnwick::shell::recovery_notification {

struct StorageNotice {
  std::string title;
  std::string body;

  bool operator==(const StorageNotice&) const = default;
};

StorageNotice render_recovery(const core::StorageRecovery& recovery);
// None for the run-marker degradation, which is never announced.
std::optional<StorageNotice> render_degradation(const core::StorageDegradation& degradation);

// Shows one notification; a failure is written to standard error and not retried.
void deliver(platform::window_shell::AppHandle& app, const StorageNotice& notice);

void announce_recovery(platform::window_shell::AppHandle& app,
                       const core::StorageRecovery& recovery);

// Whether a degradation may be shown: at start an unreadable file is shown only when its
// key could be claimed in the notice log of `dir`; without a data folder, and for every
// other kind, it is always shown.
struct ClaimRule {
  const persistence::DomainDir* dir = nullptr;  // none: always allow

  static ClaimRule always() { return {}; }
  static ClaimRule at_start_up(const persistence::DomainDir* dir) { return {dir}; }
};

void announce_degradation(platform::window_shell::AppHandle& app,
                          const core::StorageDegradation& degradation, ClaimRule rule);

// Every start-up notice in order: the recoveries as given, then the document
// degradations (or, with a data folder and none of them, the notice log is cleared),
// then the retention correction.
void announce_at_start(platform::window_shell::AppHandle& app, const persistence::DomainDir* dir,
                       const std::vector<core::StorageRecovery>& recoveries,
                       const std::vector<core::StorageDegradation>& degradations);

}  // namespace tarnwick::shell::recovery_notification
