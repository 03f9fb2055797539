#pragma once
// This build's update channel, fixed by its build configuration. A build that names an
// update host is a channel build: its executable carries the three build markers (channel,
// endpoint, key id) and it runs the update driver. A build without a host has no channel,
// no markers and sends nothing. Constant data; safe on any thread.

#include <optional>

#include "src/updater/update_channel.hpp"

namespace tarnwick::updater {

// The configured channel, or none in a build without one.
std::optional<UpdateChannel> build_channel();

// References each build marker once so that neither compiler nor linker drops one,
// although nothing reads them at run time: they are for whoever inspects a copy of this
// executable. Does nothing in a build without a channel. The update driver calls it when
// it starts.
void keep_build_markers();

}  // namespace tarnwick::updater
