/*
 * Builds the refusal for a host whose tmux failed the guard check, working what is known of its
 * version into the first sentence.
 */
#include "core/model/remote_hosts/unguarded_tmux_refusal.hpp"

#include <fmt/format.h>

#include <string>

namespace tarnwick::core {

CoreError unguarded_tmux_refusal(const RemoteHostDisplay& host, std::string_view version) {
  // The phrase brings its own verb because it follows the host name directly: "3.0" gives "reports
  // version 3.0 and could not evaluate", an empty version "did not report its version and could
  // not evaluate".
  const std::string reports = version.empty() ? std::string("did not report its version")
                                              : fmt::format("reports version {}", version);
  return refused(fmt::format("The tmux on {} {} and could not evaluate the check that keeps "
                             "Tarnwick's text out of a session you did not pick, so Tarnwick will "
                             "not paste there.",
                             host.shown_name(), reports),
                 "Copy the path and paste it yourself, or run a newer tmux on that host and "
                 "choose the target again.");
}

}  // namespace tarnwick::core
