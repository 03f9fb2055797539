#pragma once
// The two short tasks the setup starts once the core runs. The start-up task tells the
// core how the previous run ended and whether the run marker could be kept, then has the
// start-up sweep queued; the data folder's swept gate is opened here whenever the sweep
// did not reach the storage worker, so nothing waits for a sweep that never comes. The
// permission-ticket task asks for the first permission check of each scriptable
// terminal that has a scan lane in this run, one after the other (rescan_sessions asks
// the same tickets). Each runs on a thread of its own and ends after its last request.
// The activation callback refreshes the permissions each time the application becomes
// active: it runs on the main thread and only starts the refresh on a job of its own, so
// two activations in quick succession start two refreshes.

#include <functional>
#include <memory>

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "src/persistence/domain_dir.hpp"
#include "support/clock.hpp"

namespace tarnwick::shell {

struct PreviousRunFacts {
  bool ended_abnormally = false;
  bool marker_failed = false;  // the run marker met at least one storage error
};

void run_startup_task(core::CoreHandle core, std::shared_ptr<persistence::DomainDir> dir,
                      PreviousRunFacts facts, std::shared_ptr<const support::ClockPort> clock);

void run_permission_tickets(core::CoreHandle core, core::ScanLanes lanes);

// The callback for the activation observer. Its jobs end once the core answers or is
// gone; the callback's last copy waits for them.
std::function<void()> activation_callback(core::CoreHandle core);

}  // namespace tarnwick::shell
