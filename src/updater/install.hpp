#pragma once
// The installation of an accepted update offer: where the application lives and what the
// manifest promises (the preparation), then the steps of install_steps with the real
// effects. Every failure reaches the core once as a release of the offer's generation;
// success ends in a restart. Runs on the update driver's thread, one step at a time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/updater/check_result.hpp"
#include "src/updater/install_effects.hpp"
#include "src/updater/install_environment.hpp"

namespace tarnwick::updater {

struct PreparedInstall {
  InstallSpec spec;
  std::filesystem::path app_dir;  // the running bundle's ".app" folder
  std::string recovery_url;       // the offered build's disk image
};

// The manifest's "current"."updater"."size" when it is a non-negative integer.
std::optional<std::uint64_t> manifest_archive_size(const support::Json& manifest);

// The preparation: the executable's path must be UTF-8 and end in
// ".app/Contents/MacOS/tarnwick" with none of the characters a path could be misread by,
// and the manifest must pass its checks again. Refusals are shown to the user unchanged.
Verified<PreparedInstall> prepare_install(const CheckResult& check,
                                          const std::optional<std::string>& executable,
                                          std::string_view running_version,
                                          const UpdateChannel& channel);

// Prepares, then installs; a preparation failure is released at once with its bare text.
// The driver drops the result: everything the user sees goes through the core.
Verified<> install(CheckResult check, platform::window_shell::AppHandle& app,
                   const core::CoreHandle& core, std::uint64_t generation,
                   const InstallEnvironment& environment);

}  // namespace tarnwick::updater
