/*
 * Builds the refusal for a host whose guard check is still open: the first text names the host,
 * the second gives the user two ways to go on.
 */
#include "core/model/remote_hosts/unchecked_tmux_refusal.hpp"

#include <fmt/format.h>

namespace tarnwick::core {

CoreError unchecked_tmux_refusal(const RemoteHostDisplay& host) {
  return refused(fmt::format("Tarnwick could not check the tmux on {} just now, so it will not "
                             "paste there yet. It is scanning that host again.",
                             host.shown_name()),
                 "Choose the target again once the list refreshes, or copy the path and paste "
                 "it yourself.");
}

}  // namespace tarnwick::core
