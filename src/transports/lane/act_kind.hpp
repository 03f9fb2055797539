#pragma once
// The act a request's work stands for, and the word each act goes by in the lanes' log
// lines. Every act lane checks the work's kind against the request's authorisation
// before touching a terminal, so the two must be worked out the same way everywhere.
//
// Threading: pure functions.

#include <string_view>

#include "core/model/acts_and_probes/act_request.hpp"

namespace tarnwick::transports::lane {

// The act kind of the work: paste, Enter or focus.
core::TransportActKind act_kind_of(const core::ActWork& work);

// "paste", "send Enter", "focus".
std::string_view act_log_word(core::TransportActKind kind);

}  // namespace tarnwick::transports::lane
