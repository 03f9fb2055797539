#pragma once
// Test helper: how many CPUs this process may keep busy at once. That is the CPUs of its
// affinity mask (a run pinned with taskset gets those), and no more than the CPU quota of
// its control group and every group above it allows (a container's limit), rounded up;
// at least one.

#include <cstddef>

#include "tests/whole_drop/cpu_controller.hpp"

namespace tarnwick::whole_drop {

std::size_t usable_cpu_count();

// The same for `affinity` CPUs and the quota files found in `controller`'s hierarchy.
std::size_t usable_cpu_count(std::size_t affinity, const std::optional<CpuController>& controller);

}  // namespace tarnwick::whole_drop
