/*
 * Looks up one pid in two sources: the shared model of running applications for its identity, and
 * the reader this object owns for its start time and working directory.
 */
#include "src/transports/detect_only/process_reads.hpp"

#include <limits>

#include "src/transports/lane/process_reads.hpp"

namespace tarnwick::transports::detect_only {

LiveReads::LiveReads(std::shared_ptr<const platform::RunningApplications> applications,
                     std::unique_ptr<platform::ProcessInfo> processes)
    : applications_(std::move(applications)), processes_(std::move(processes)) {}

std::optional<AppIdentity> LiveReads::application(std::uint32_t pid) {
  // The model is searched by signed pid; without this check, 2147483648 would turn negative in the
  // cast below and ask about a different number.
  if (pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  auto found = applications_->find(static_cast<std::int32_t>(pid));
  if (!found || found->activation_policy == platform::ActivationPolicy::Prohibited) {
    return std::nullopt;
  }
  return AppIdentity{found->bundle_identifier, found->localized_name, found->bundle_path};
}

std::optional<std::uint64_t> LiveReads::start_epoch_secs(std::uint32_t pid) {
  return lane::process_start_epoch_secs(*processes_, pid);
}

std::optional<std::string> LiveReads::cwd(std::uint32_t pid) {
  return lane::process_cwd(*processes_, pid);
}

}  // namespace tarnwick::transports::detect_only
