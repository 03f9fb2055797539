/*
 * Forwards each message to the shared diagnostic function under the SSH prefix.
 */
#include "src/transports/ssh/ssh_log.hpp"

#include "support/fatal.hpp"

namespace tarnwick::transports::ssh {

void ssh_log(std::string_view text) { support::diag(text, kSshLogPrefix); }

}  // namespace tarnwick::transports::ssh
