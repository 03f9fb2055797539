/*
 * Passes the trust questions straight to the bridge; the second form passes true to ask for the
 * prompt.
 */
#include "platform/axuielement/process_trust.hpp"

#include "a11y_bridge/ax_bridge.h"

namespace tarnwick::platform::process_trust {

bool is_process_trusted() { return ax_process_trust_is_trusted(); }
bool is_process_trusted_with_prompt() { return ax_process_trust_is_trusted_with_prompt(true); }

}  // namespace tarnwick::platform::process_trust
