#pragma once
// The sweep of one host: removes the staging folders the index lists as expired and
// those the host itself finds older than the retention period, and reports what is
// left. The index forgets the named folders only after a clean sweep.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/model/remote_hosts/remote_health_failure.hpp"
#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/ssh/staging_index.hpp"
#include "src/transports/ssh/sweep_counts.hpp"

namespace tarnwick::transports::ssh {

// Token 1: the retention period in days; the others: folder names to remove. Prints the
// folders removed, the staging folders remaining and the root's size in KiB, one per
// line; exit 8 when a removal failed, 3 when the root is unsafe.
extern const std::string_view kSweepScript;

struct SweepOutcome {
  // The script removed what it was asked to.
  struct Swept {
    SweepCounts counts;
    bool operator==(const Swept&) const = default;
  };
  // At least one removal failed; the counts as the script printed them.
  struct Incomplete {
    SweepCounts counts;
    bool operator==(const Incomplete&) const = default;
  };

  std::variant<Swept, Incomplete, core::RemoteStageFailure> value;

  bool operator==(const SweepOutcome&) const = default;

  // The core's form of the report.
  core::RemoteSweepOutcome to_core() const;
};

// Blocking. An alias that is not a valid host alias fails with ConfigInvalid before any
// run; so does nothing else reach the host unless every token is a plain word.
SweepOutcome sweep(std::string_view alias, std::uint32_t retention_days, StagingIndex* index,
                   const std::optional<std::string>& cm_dir, SshMasters& masters, std::int64_t now,
                   const SshInputRunner& run);

// "sweep {alias}: swept removed=.. dirs=.. kib=..", "..: incomplete ..." or
// "..: {failure}".
std::string sweep_log_line(std::string_view alias, const SweepOutcome& outcome);

}  // namespace tarnwick::transports::ssh
