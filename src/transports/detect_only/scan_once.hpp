#pragma once
// One detect-only scan, the lane's blocking job: one ps run for the whole process
// table, then one session per terminal device that runs a recognised agent. A ps run
// that gives no table is logged and reported as the one "detect-only://process-table"
// outcome, timed out or failed.
//
// Threading: blocking; runs on the job's thread with the reads the lane lends it.

#include "core/model/sessions/scan_result.hpp"
#include "src/agents/process_probe.hpp"
#include "src/transports/detect_only/process_reads.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::detect_only {

core::ScanResult scan_once(core::ScanEpoch epoch, const agents::ProcessProbe& probe,
                           ProcessReads& reads, const support::ClockPort& clock);

}  // namespace tarnwick::transports::detect_only
