#pragma once
// The installation's real effects: the archive download over HTTPS, the inspections and
// the replacement on the blocking pool, the single-flight slot of the capture session,
// the core's bounded commit and its release, and the restart. Owned by `install` for one
// installation and used from its thread only.

#include <cstdint>

#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/updater/check_result.hpp"
#include "src/updater/install.hpp"

namespace tarnwick::updater {

class NativeInstall final : public InstallEffects {
 public:
  NativeInstall(CheckResult update, const PreparedInstall& prepared,
                platform::window_shell::AppHandle& app, const core::CoreHandle& core,
                std::uint64_t generation, const InstallEnvironment& environment);

  Verified<std::string> download() override;
  std::optional<Verified<Identity>> inspect(ArchiveBytes archive) override;
  Verified<SlotHold> reserve() override;
  bool commit() override;
  std::optional<bool> replace(ArchiveBytes archive) override;
  std::optional<Verified<Identity>> installed() override;
  void restart() override;
  void release(const std::string& failure) override;

 private:
  CheckResult update_;
  std::filesystem::path app_dir_;
  std::string recovery_url_;
  platform::window_shell::AppHandle& app_;
  const core::CoreHandle& core_;
  std::uint64_t generation_;
  const InstallEnvironment& environment_;
};

}  // namespace tarnwick::updater
