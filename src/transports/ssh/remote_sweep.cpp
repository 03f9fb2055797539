/*
 * Clears old staging folders on one host with a single script run and turns the result into an
 * outcome. sweep() checks the alias, takes the expired names from the index, checks the limits and
 * names, and only then runs the script under a guard from the masters. The exit code decides
 * whether the printed counts are parsed or the run is classified as a failure. The index must be
 * changed last, since its entries are what lets a later sweep name the same folders again.
 */
#include "src/transports/ssh/remote_sweep.hpp"

#include <chrono>
#include <vector>

#include "core/model/overloaded.hpp"
#include "core/model/remote_hosts/remote_host_rules.hpp"
#include "src/transports/ssh/classify.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/ssh_arguments.hpp"
#include "src/transports/ssh/stage_failure_name.hpp"
#include "src/transports/ssh/staging_area.hpp"
#include "src/transports/ssh/sweep_counts.hpp"

namespace tarnwick::transports::ssh {

using namespace std::chrono_literals;
using core::RemoteFailureClass;
using core::RemoteStageFailure;
using Staging = core::RemoteStageFailure::Staging;

namespace {

#define TW_STAGING_ROOT "\"$HOME/.cache/tarnwick/staging\""
// 32 classes match names of exactly 32 characters. The digits are spelled out because a range such
// as a-f can match other letters in some locales.
#define TW_DIR_PATTERN                                                       \
  "[0123456789abcdef][0123456789abcdef][0123456789abcdef][0123456789abcdef]" \
  "[0123456789abcdef][0123456789abcdef][0123456789abcdef][0123456789abcdef]" \
  "[0123456789abcdef][0123456789abcdef][0123456789abcdef][0123456789abcdef]" \
  "[0123456789abcdef][0123456789abcdef][0123456789abcdef][0123456789abcdef]" \
  "[0123456789abcdef][0123456789abcdef][0123456789abcdef][0123456789abcdef]" \
  "[0123456789abcdef][0123456789abcdef][0123456789abcdef][0123456789abcdef]" \
  "[0123456789abcdef][0123456789abcdef][0123456789abcdef][0123456789abcdef]" \
  "[0123456789abcdef][0123456789abcdef][0123456789abcdef][0123456789abcdef]"
// Looks only at real directories directly under the root, never through a link. The variable r
// must hold the root by then, and the name to match has to follow.
#define TW_FIND_DIRS "find -P \"$r\" -mindepth 1 -maxdepth 1 -type d -name "

// A missing root answers three zeros and succeeds, while a dangling link passes the -L test and
// goes on to the root check. Removals are counted as matches before minus matches after: 3 before
// and 1 after add 2 to m. Matches that appear in between could push m below 0, hence the clamp. A
// failed rm sets x to 8 but the work goes on, so the counts are printed either way. find drops
// fractions of a day, so with n = 7 a folder goes once it is 8 full days old.
const std::string kSweepScriptText =
    "if [ -e " TW_STAGING_ROOT " ] || [ -L " TW_STAGING_ROOT
    " ]; then :; else printf \"\\035\\n0\\n0\\n0\\n\"; exit 0; fi; " +
    std::string(kStagingRootCheck) +
    "; g=\"" TW_DIR_PATTERN
    "\"; n=$1; shift; x=0; m=0; "
    "for d in \"$@\"; do case \"$d\" in $g) "
    "a=$(" TW_FIND_DIRS "\"$d\" | wc -l); " TW_FIND_DIRS
    "\"$d\" -exec rm -rf -- {} + || x=8; "
    "b=$(" TW_FIND_DIRS
    "\"$d\" | wc -l); m=$(($m + $a - $b));; esac; done; "
    "a=$(" TW_FIND_DIRS "\"$g\" -mtime +\"$n\" | wc -l); " TW_FIND_DIRS
    "\"$g\" -mtime +\"$n\" -exec rm -rf -- {} + || x=8; "
    "b=$(" TW_FIND_DIRS
    "\"$g\" -mtime +\"$n\" | wc -l); m=$(($m + $a - $b)); "
    "if [ \"$m\" -lt 0 ]; then m=0; fi; "
    "k=$(" TW_FIND_DIRS
    "\"$g\" | wc -l); s=$(du -sk \"$r\" | cut -f 1); "
    "printf \"\\035\\n%s\\n%s\\n%s\\n\" \"$m\" $(($k + 0)) \"$s\"; exit $x";

#undef TW_STAGING_ROOT
#undef TW_DIR_PATTERN
#undef TW_FIND_DIRS

SweepOutcome failed(RemoteStageFailure::Staging staging) { return {RemoteStageFailure{staging}}; }
SweepOutcome failed(RemoteFailureClass failure) { return {RemoteStageFailure{failure}}; }

}  // namespace

// A view into the string above, which must be defined first in this file.
const std::string_view kSweepScript = kSweepScriptText;

core::RemoteSweepOutcome SweepOutcome::to_core() const {
  return std::visit(
      core::Overloaded{
          [](const Swept& swept) {
            return core::RemoteSweepOutcome{core::RemoteSweepOutcome::Removed{
                swept.counts.removed, swept.counts.kib, swept.counts.dirs}};
          },
          [](const Incomplete& incomplete) {
            // The core's form has no place for the removed count here, so it is dropped.
            return core::RemoteSweepOutcome{
                core::RemoteSweepOutcome::Left{incomplete.counts.kib, incomplete.counts.dirs}};
          },
          [](const RemoteStageFailure& failure) { return core::RemoteSweepOutcome{failure}; },
      },
      value);
}

SweepOutcome sweep(std::string_view alias, std::uint32_t retention_days, StagingIndex* index,
                   const std::optional<std::string>& cm_dir, SshMasters& masters, std::int64_t now,
                   const SshInputRunner& run) {
  // Only a valid alias may reach ssh, where it must never be taken for an option.
  if (!core::validate_alias(alias)) return failed(RemoteFailureClass::ConfigInvalid);

  std::vector<std::string> expired;
  // Without an index the host's own age check is all that selects folders.
  if (index != nullptr) expired = index->expired(alias, retention_days, now);

  if (retention_days < 1 || retention_days > 365 || expired.size() > kMaxSweepFolders) {
    return failed(Staging::ProtocolMismatch);
  }
  std::vector<std::string> words = {std::to_string(retention_days)};
  for (const auto& dir : expired) {
    // One malformed name refuses the whole sweep instead of being skipped.
    if (!is_dir_name(dir)) return failed(Staging::ProtocolMismatch);
    words.push_back(dir);
  }
  auto tokens = RemoteToken::all(words);
  if (!tokens) return failed(Staging::ProtocolMismatch);

  auto control_path = control_for(cm_dir, alias);
  exec::Bounded result;
  {
    // The guard has to live until the run returns, hence the block. None is given after a
    // teardown.
    auto guard = masters.record(alias, control_path);
    if (!guard) return failed(RemoteFailureClass::Unclassified);
    result = run(remote_script_args(control_path, alias, kSweepScript, *tokens), "", 10s,
                 &masters.cancel_flag());
  }

  const auto* exited = std::get_if<exec::Exited>(&result.outcome);
  // Empty when the run did not exit, for example on a timeout; it then equals none of the codes
  // below and classify decides.
  std::optional<std::int32_t> code = exited ? exited->code : std::nullopt;
  if (code == 0 || code == 8) {
    auto counts = parse_sweep(result.stdout);
    if (!counts) return failed(Staging::ProtocolMismatch);
    // Returns before the index forgets, so the folders that could not be removed are named again
    // next time.
    if (code == 8) return {SweepOutcome::Incomplete{*counts}};
    if (index != nullptr && !expired.empty()) index->forget(alias, expired);
    return {SweepOutcome::Swept{*counts}};
  }
  if (code == 3) return failed(Staging::StagingUnsafe);
  return failed(classify(result, Stage::Connection).value_or(RemoteFailureClass::Unclassified));
}

std::string sweep_log_line(std::string_view alias, const SweepOutcome& outcome) {
  auto counts = [](const char* word, const SweepCounts& c) {
    return std::string(word) + " removed=" + std::to_string(c.removed) +
           " dirs=" + std::to_string(c.dirs) + " kib=" + std::to_string(c.kib);
  };
  std::string text = std::visit(
      core::Overloaded{
          [&](const SweepOutcome::Swept& swept) { return counts("swept", swept.counts); },
          [&](const SweepOutcome::Incomplete& incomplete) {
            return counts("incomplete", incomplete.counts);
          },
          [](const RemoteStageFailure& failure) { return stage_failure_name(failure); },
      },
      outcome.value);
  return "sweep " + std::string(alias) + ": " + text;
}

}  // namespace tarnwick::transports::ssh
