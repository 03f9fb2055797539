#pragma once
// The outcome of a paste from what is known at its end: whether the read-back confirmed
// the text, whether the paste buffer (a copy of the text) could not be deleted, why the
// paste failed, if it did, and whether a buffer that was not deleted can still hold the
// copy (not once its server has exited).

#include <optional>
#include <string>

#include "core/model/acts_and_probes/injection_outcome.hpp"

namespace tarnwick::transports::tmux {

core::InjectionOutcome classify_paste(bool confirmed, bool deletion_failed,
                                      const std::optional<std::string>& paste_failure,
                                      const std::string& deletion_reason, bool copy_may_remain);

}  // namespace tarnwick::transports::tmux
