#pragma once
// The installation of a downloaded update, step by step: download, digest, inspection,
// trust, identity, the single-flight slot, the core's commit, replacement, inspection of
// the installed bundle and restart. The first failure ends it, is released once through
// the effects, and is returned. Runs on the caller's thread and waits for each effect.

#include "src/updater/install_effects.hpp"

namespace tarnwick::updater {

Verified<> install_steps(InstallEffects& effects, const InstallSpec& spec);

}  // namespace tarnwick::updater
