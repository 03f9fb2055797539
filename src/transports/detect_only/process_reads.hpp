#pragma once
// The three reads the detect-only lane makes of one process besides the process table:
// the running application it is, its start and its working directory. `ProcessReads`
// lets tests stand in for them; `LiveReads` is the application's, over the platform's
// model of running applications and the process-information reader.
//
// Threading: a reads object belongs to one scan at a time (its reader keeps state);
// the running-application model it looks at may be shared.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/process_info.hpp"
#include "platform/running_applications.hpp"
#include "src/transports/detect_only/host.hpp"

namespace tarnwick::transports::detect_only {

class ProcessReads {
 public:
  virtual ~ProcessReads() = default;
  virtual std::optional<AppIdentity> application(std::uint32_t pid) = 0;
  virtual std::optional<std::uint64_t> start_epoch_secs(std::uint32_t pid) = 0;
  virtual std::optional<std::string> cwd(std::uint32_t pid) = 0;
};

class LiveReads final : public ProcessReads {
 public:
  LiveReads(std::shared_ptr<const platform::RunningApplications> applications,
            std::unique_ptr<platform::ProcessInfo> processes);

  // None for a pid beyond a signed 32-bit number, a process that is no running
  // application, or an application that may never come forward (background only).
  std::optional<AppIdentity> application(std::uint32_t pid) override;
  std::optional<std::uint64_t> start_epoch_secs(std::uint32_t pid) override;
  std::optional<std::string> cwd(std::uint32_t pid) override;

 private:
  std::shared_ptr<const platform::RunningApplications> applications_;
  std::unique_ptr<platform::ProcessInfo> processes_;
};

}  // namespace tarnwick::transports::detect_only
